// The plain message source of the catalogue compiler: "$set N" lines open a set, "NUM text" lines
// give a message; texts are UTF-8 with backslash escapes.
#pragma once

#include <map>
#include <string>

namespace qor::catalog {

// Sets by number, each its messages by number.
using Messages = std::map<int, std::string>;
using Sets = std::map<int, Messages>;

// Reads a message source. Grammar, line by line:
//   (empty line)              ignored
//   $set N                    the following messages belong to set N (0 or more)
//   $ anything / $            a comment
//   NUM text                  message NUM (1 or more); one blank separates it from the text
//   NUM                       message NUM with an empty text
// In a text: \n \t \r \\ \" and \ooo (octal) escapes; a backslash at the end of the line continues
// the text on the next line. Returns false with "line N: reason" in error for anything else,
// a message before the first $set, a number given twice, or text that is not UTF-8.
bool parseSource(const std::string &text, Sets &sets, std::string &error);

// The source line of one message: "NUM text" with the text escaped so that parseSource reads it
// back unchanged.
std::string sourceLine(int number, const std::string &text);

}  // namespace qor::catalog
