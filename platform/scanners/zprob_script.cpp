// Scripted behaviour of the scanner-program stand-in: the rules of standin/script in its home,
// each one "SELECTOR ACTION...", the first one for the call with uses left taking effect.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "platform/scanners/zprob.h"

namespace zprob {

namespace {

// A selector is "*", a program name, or "program:mode".
bool selects(const std::string &selector, const Call &call) {
  if (selector == "*" || selector == call.program) return true;
  return selector == call.program + ":" + call.mode;
}

long number(const std::string &text, long fallback) {
  char *end = nullptr;
  long value = strtol(text.c_str(), &end, 10);
  return (end != text.c_str() && *end == '\0') ? value : fallback;
}

// Reads a rule's actions into the behaviour; the rule's use limit (-1: any number of uses).
long applyActions(std::istringstream &words, Behaviour *b) {
  long times = -1;
  std::string word;
  while (words >> word) {
    size_t eq = word.find('=');
    std::string key = word.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (key == "exit")
      b->exitCode = static_cast<int>(number(value, 1));
    else if (key == "signal")
      b->signal = static_cast<int>(number(value, 9));
    else if (key == "delay_ms")
      b->delayMs = static_cast<int>(number(value, 0));
    else if (key == "hang") {
      b->hang = true;
      b->hangSeconds = static_cast<int>(number(value, kDefaultHangSeconds));
    } else if (key == "partial")
      b->partial = number(value, 0);
    else if (key == "variant")
      b->variant = value;
    else if (key == "facts" && value == "fixed")
      b->fixedFacts = true;
    else if (key == "times")
      times = number(value, 1);
  }
  return times;
}

std::map<int, long> readUses(const std::string &path) {
  std::map<int, long> uses;
  std::string text;
  if (!readFile(path, &text)) return uses;
  std::istringstream in(text);
  int line;
  long count;
  while (in >> line >> count) uses[line] = count;
  return uses;
}

void writeUses(const std::string &path, const std::map<int, long> &uses) {
  std::string text;
  for (const auto &u : uses)
    text += std::to_string(u.first) + " " + std::to_string(u.second) + "\n";
  writeFile(path, text);
}

}  // namespace

Behaviour scriptedBehaviour(const Home &home, const Call &call) {
  Behaviour none;
  std::string script;
  if (!readFile(home.standin + "/script", &script)) return none;
  // Calls may run side by side (a software scan next to a hardware scan): the use counts are
  // read and written under one lock.
  int lock = open((home.standin + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  std::string usesPath = home.standin + "/uses";
  std::map<int, long> uses = readUses(usesPath);
  Behaviour chosen;
  std::istringstream lines(script);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream words(line);
    std::string selector;
    if (!(words >> selector) || selector[0] == '#' || !selects(selector, call)) continue;
    Behaviour b;
    long times = applyActions(words, &b);
    if (times >= 0 && uses[number] >= times) continue;
    ++uses[number];
    chosen = b;
    break;
  }
  writeUses(usesPath, uses);
  if (lock >= 0) close(lock);
  return chosen;
}

}  // namespace zprob
