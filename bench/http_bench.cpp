// The agent's HTTP client against curl on the same server stand-in, plain and over TLS: a large
// upload through executeService against the same body sent by `curl -0` (throughput and peak
// memory), and a run of Ping calls against as many curl calls.
//
//   http_bench [--size 64M] [--pings 200]
//
// The TLS run brings the toolkit of the build tree up over a keystore that trusts the root of a
// PKI made for the run; the process starts itself again with the toolkit's libraries on
// LD_LIBRARY_PATH, as the agent's daemon does.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "agent/net/http/http_connection.h"
#include "agent/net/http/multipart.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/services.h"
#include "agent/security/kpz_environment.h"
#include "platform/server/testing/standin_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPath[] = "/zomv/servlet";
constexpr double kThroughputTarget = 1.0;  // at least curl's
constexpr double kMemoryTarget = 1.10;     // peak at most 10% above the idle agent

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

long statusKb(const char *field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return atol(line.c_str() + n);
  return -1;
}

// Lets VmHWM start again from the present resident size.
void resetPeak() {
  int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd >= 0) {
    if (write(fd, "5", 1) != 1) perror("clear_refs");
    close(fd);
  }
}

// Runs curl with the arguments; its exit status and its peak resident size in KiB.
int runCurl(const std::vector<std::string> &args, long *peakKb) {
  std::vector<std::string> all = {"curl", "-0", "-s", "-o", "/dev/null"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execvp("curl", argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (peakKb != nullptr) *peakKb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long parseSize(const char *text) {
  char *end;
  long n = strtol(text, &end, 10);
  if (*end == 'K') n <<= 10;
  if (*end == 'M') n <<= 20;
  return n;
}

void writeFile(const std::string &path, const std::string &data) {
  std::ofstream(path, std::ios::binary) << data;
}

UploadFileEntry uploadEntry(const std::string &file, const std::string &name) {
  UploadFileEntry e{};
  snprintf(e.path, sizeof e.path, "%s", file.c_str());
  snprintf(e.fileName, sizeof e.fileName, "%s", name.c_str());
  snprintf(e.contentType, sizeof e.contentType, "application/octet-stream");
  snprintf(e.partName, sizeof e.partName, "HW Scan");
  return e;
}

// The body curl sends: the agent's form with fixed common lines and the same file part.
void writeCurlBody(const std::string &path, const std::string &file, const std::string &name) {
  Stream *out = newFileStream(path.c_str(), static_cast<int32_t>(path.size()), ZYL_FILE_REPLACE);
  if (out == nullptr || out->open(out->impl) != 0) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  List *files = createList(sizeof(UploadFileEntry));
  UploadFileEntry e = uploadEntry(file, name);
  bool ok = append(files, &e) == 0 && startFirstMultipartBody(out, "text/plain") == 1;
  for (const char *line : {"timestamp=1718600000000", "customer=bench", "agentId=42",
                           "serverGUID=", "agentStatus=0", "<request:ok>"})
    ok = ok && writeLine(out, line) >= 0;
  ok = ok && processMultipartContent(out, files) == 1;
  deleteList(files);
  out->close(out->impl);
  closeFileStream(out);
  if (!ok) {
    fprintf(stderr, "cannot build the curl body\n");
    exit(1);
  }
}

// Whether the toolkit's libraries can be found; if not, the process runs again with them.
void findToolkitLibraries(char **argv) {
  const char *old = getenv("LD_LIBRARY_PATH");
  std::string libraries = std::string(KPZKIT_DIR) + "/lib";
  if (old != nullptr && std::string(old).rfind(libraries, 0) == 0) return;
  if (old != nullptr && *old != '\0') libraries += ":" + std::string(old);
  if (setenv("LD_LIBRARY_PATH", libraries.c_str(), 1) != 0) {
    perror("setenv");
    exit(1);
  }
  execv("/proc/self/exe", argv);
  perror("execv /proc/self/exe");
  exit(1);
}

// Runs a command line to its end; whether it succeeded.
bool runCommand(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  std::vector<std::string> copy = args;
  for (auto &a : copy) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The PKI below dir/pki, and the agent's keystore directory with its root CA waiting as cert.arm.
bool makePkiAndKeystore(const std::string &dir) {
  if (!runCommand({"bash", KPZ_TEST_PKI_SCRIPT, dir + "/pki"})) return false;
  mkdir((dir + "/data").c_str(), 0700);
  mkdir((dir + "/data/keydb").c_str(), 0700);
  std::ifstream ca(dir + "/pki/ca.pem", std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(ca)), std::istreambuf_iterator<char>());
  writeFile(dir + "/data/keydb/cert.arm", pem);
  return !pem.empty() && chmod((dir + "/data/keydb/cert.arm").c_str(), 0644) == 0;
}

struct Run {
  const char *name;        // "plain" or "TLS"
  int protocol;            // of the agent's URL
  int port;
  std::vector<std::string> curlOptions;  // what curl needs besides the URL
  std::string target;      // curl's URL
};

// The upload of the agent, then of curl, to the same stand-in; the number of failures.
int measureUpload(const Run &run, const std::string &dir, const std::string &file,
                  const std::string &name, long size) {
  int failures = 0;
  List *files = createList(sizeof(UploadFileEntry));
  UploadFileEntry e = uploadEntry(file, name);
  append(files, &e);
  long idleKb = statusKb("VmRSS:");
  resetPeak();
  ServiceResult result{};
  auto start = Clock::now();
  int rc = executeService(nullptr, nullptr, SERVICE_UPLOAD_DATA, files, files, nullptr, &result, 60);
  double agentSeconds = seconds(start);
  long agentPeakKb = statusKb("VmHWM:");
  deleteList(files);
  if (rc != XVT_OK) {
    fprintf(stderr, "agent upload (%s) failed: %d\n", run.name, rc);
    ++failures;
  }
  long curlPeakKb = 0;
  std::vector<std::string> args = run.curlOptions;
  args.insert(args.end(), {"--data-binary", "@" + dir + "/curl.body", "-H",
                           std::string("Content-Type: ") + contentTypeMultipart.value, "-H",
                           "Service: 25", run.target});
  start = Clock::now();
  if (runCurl(args, &curlPeakKb) != 0) {
    fprintf(stderr, "curl upload (%s) failed\n", run.name);
    ++failures;
  }
  double curlSeconds = seconds(start);
  double mb = static_cast<double>(size) / (1 << 20);
  printf("upload %.0f MiB (%s): agent %.1f MB/s, curl -0 %.1f MB/s, ratio %.2f (target >= %.2f)\n",
         mb, run.name, mb / agentSeconds, mb / curlSeconds, curlSeconds / agentSeconds,
         kThroughputTarget);
  printf("upload memory (%s): agent idle %ld KiB, peak %ld KiB, ratio %.3f (target <= %.2f); "
         "curl peak %ld KiB\n",
         run.name, idleKb, agentPeakKb,
         static_cast<double>(agentPeakKb) / static_cast<double>(idleKb), kMemoryTarget,
         curlPeakKb);
  return failures;
}

// Ping calls of the agent, then as many curl calls; the number of failures.
int measurePings(const Run &run, const std::string &dir, int pings) {
  int failures = 0;
  ServiceResult result{};
  auto start = Clock::now();
  for (int i = 0; i < pings; ++i)
    if (executeService(nullptr, nullptr, SERVICE_PING, nullptr, nullptr, nullptr, &result, 10) !=
        XVT_OK)
      ++failures;
  double agentPings = seconds(start);
  std::vector<std::string> args = run.curlOptions;
  args.insert(args.end(), {"--data-binary", "@" + dir + "/ping.body", "-H", "Service: 1",
                           run.target});
  start = Clock::now();
  for (int i = 0; i < pings; ++i)
    if (runCurl(args, nullptr) != 0) ++failures;
  double curlPings = seconds(start);
  printf("%d pings (%s): agent %.3f s, curl %.3f s, ratio %.2f (target >= %.2f)\n", pings,
         run.name, agentPings, curlPings, curlPings / agentPings, kThroughputTarget);
  return failures;
}

// The agent's service layer pointed at the run's port; false when it cannot be.
bool pointAt(const Run &run) {
  Url *url = newUrl(run.protocol, "127.0.0.1", static_cast<uint16_t>(run.port), kPath);
  bool ok = url != nullptr &&
            changeDefaultSettings(url, nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
  free(url);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  findToolkitLibraries(argv);
  long size = 64L << 20;
  int pings = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--size") == 0) size = parseSize(argv[i + 1]);
    if (strcmp(argv[i], "--pings") == 0) pings = atoi(argv[i + 1]);
  }
  char dirTemplate[] = "/tmp/qor_http_bench.XXXXXX";
  std::string dir = mkdtemp(dirTemplate);
  mkdir((dir + "/record").c_str(), 0700);
  if (!makePkiAndKeystore(dir)) {
    fprintf(stderr, "cannot make the PKI and keystore in %s\n", dir.c_str());
    return 1;
  }
  writeFile(dir + "/case.json",
            R"({"record_raw": false, "record_parts": false, "exchanges": [{"times": "*"}]})");
  qor::standin::Started server = qor::standin::start(
      dir, {"--no-ipv6", "--cert", dir + "/pki/server-chain.pem", "--key", dir + "/pki/server.key"},
      600, 10000);
  if (server.pid <= 0) {
    fprintf(stderr, "server stand-in: %s\n", server.error.c_str());
    return 1;
  }
  Url *url = newUrl(URL_HTTP, "127.0.0.1", static_cast<uint16_t>(server.port), kPath);
  if (initServices(url, nullptr, 42, "bench", "benchhost", (dir + "/").c_str()) != 1) return 1;
  free(url);
  std::string name = "qor_hw_1718600000-1718600100.gz", file = dir + "/" + name;
  writeFile(file, std::string(static_cast<size_t>(size), 'z'));
  writeCurlBody(dir + "/curl.body", file, name);
  writeFile(dir + "/ping.body", "timestamp=1718600000000\r\ncustomer=bench\r\nagentId=42\r\n"
                                "serverGUID=\r\nagentStatus=0\r\n<request:ok>\r\n");
  int failures = 0;

  Run plain{"plain", URL_HTTP, server.port, {},
            "http://127.0.0.1:" + std::to_string(server.port) + kPath};
  failures += measureUpload(plain, dir, file, name, size);
  failures += measurePings(plain, dir, pings);

  // TLS: the toolkit up first, so that the idle size holds it.
  Run tls{"TLS", URL_HTTPS, server.tlsPort, {"--cacert", dir + "/pki/ca.pem"},
          "https://127.0.0.1:" + std::to_string(server.tlsPort) + kPath};
  if (initKpzkitEnvironment(KPZKIT_DIR, (dir + "/data").c_str(), 0) != KPZKIT_WORKING ||
      !pointAt(tls)) {
    fprintf(stderr, "the toolkit did not come up for the TLS run\n");
    ++failures;
  } else {
    failures += measureUpload(tls, dir, file, name, size);
    failures += measurePings(tls, dir, pings);
  }

  closeServices();
  closeKpzkitEnvironment();
  qor::standin::stopChildProcess(server.pid, 3000);
  std::string cleanup = "rm -rf '" + dir + "'";
  if (system(cleanup.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
  return failures == 0 ? 0 : 1;
}
