// Logging throughput of the library's rotating file handler (basic line, XML and trace-line
// records) against spdlog's rotating sink and log4cxx's RollingFileAppender on the same workload,
// plus the cost of a disabled call and several threads writing into one file. The XML record is
// much longer than spdlog's line, so its rows are also set beside spdlog writing lines padded to
// the XML record's length: that ratio is the formatter's, the plain one includes the write size.
//   vexra_log_bench [--records N] [--thread-records N] [--dir DIRECTORY]
//   vexra_log_bench --only basic|xml|trace|spdlog [--threads N] [--records N] [--padding BYTES]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Every level compiled in, so that the DEBUG calls below reach the logger.
#define SPDLOG_ACTIVE_LEVEL SPDLOG_LEVEL_TRACE

#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

constexpr std::size_t kMaxFileBytes = 1024 * 1024;
constexpr int kFiles = 6;  // the active file and five backups
constexpr const char *kFormat = "scan %s took %d ms for %d files";
// Records whose average length is measured; both writers take the same counters, so the digits
// that vary from record to record vary alike.
constexpr long kSizeSample = 97 * 10;
// Each figure is the best of a few turns: on a shared machine one turn may lose its processor for
// a while, and the best turn is the closest to what the writer can do.
constexpr int kTurns = 3;

struct Options {
  long records = 1000000;
  long threadRecords = 200000;
  std::string dir = "vexra_bench_logs";
  std::string only;  // one writer alone (for instruction counts): basic, xml, trace or spdlog
  long padding = 0;  // with --only spdlog: bytes added to each line
  int threads = 1;   // with --only
};

double seconds(const std::function<void()> &work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs body(i) for the records spread over the threads.
void runThreads(int threads, long records, const std::function<void(long)> &body) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (long i = t; i < records; i += threads) body(i);
    });
  for (std::thread &thread : pool) thread.join();
}

std::string freshDir(const Options &options, const std::string &name) {
  std::string dir = options.dir + "/" + name;
  std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot prepare %s\n", dir.c_str());
  return dir;
}

// The average bytes per record of a run of records that stayed in the active file.
double recordBytes(const Options &options, const std::string &name, long records) {
  struct stat st {};
  const std::string file = options.dir + "/" + name + "/trace.log";
  if (stat(file.c_str(), &st) != 0 || records <= 0) {
    std::fprintf(stderr, "cannot measure %s\n", file.c_str());
    return 0;
  }
  return static_cast<double>(st.st_size) / static_cast<double>(records);
}

// ---- This library ----

struct VexraSetup {
  VxrObject *logger = nullptr;
  VxrObject *handler = nullptr;
  VxrObject *formatter = nullptr;
  VexraSetup(const std::string &tag, const char *formatterClass, const std::string &file) {
    formatter = VxrGetObject(("bench." + tag + ".formatter").c_str(), formatterClass);
    handler = VxrGetObject(("bench." + tag + ".handler").c_str(), "vxr_filehandler");
    logger = VxrGetObject(("bench." + tag + ".logger").c_str(), "vxr_basiclogger");
    VxrSetObjProp(handler, "formatterName", ("bench." + tag + ".formatter").c_str());
    VxrSetObjProp(handler, "maxFileBytes", std::to_string(kMaxFileBytes).c_str());
    VxrSetObjProp(handler, "maxFiles", std::to_string(kFiles).c_str());
    VxrSetObjProp(handler, "fileName", file.c_str());
    VxrSetObjProp(logger, "level", "DEBUG_MIN");
    VxrAddListener(logger, handler);
  }
  ~VexraSetup() {
    VxrReleaseObject(logger);
    VxrReleaseObject(handler);
    VxrReleaseObject(formatter);
  }
  void log(long i) const {
    VxrLogDebugMin(logger, __FILE__, "scanOne", __LINE__, kFormat, VXR_PARM_STRING,
                   "/opt/app/lib", VXR_PARM_INT, static_cast<int>(i % 1000), VXR_PARM_INT,
                   static_cast<int>(i % 97), 0);
  }
};

double vexraRun(const Options &options, const char *tag, const char *cls, int threads, long n) {
  VexraSetup setup(tag, cls, freshDir(options, std::string("vexra_") + tag) + "/trace.log");
  return n / seconds([&] { runThreads(threads, n, [&](long i) { setup.log(i); }); });
}

double vexraDisabledNs(long n) {
  VexraSetup setup("off", "vxr_basicformatter", "/nonexistent/never.log");
  VxrSetObjProp(setup.logger, "level", "OFF");
  VxrObject *logger = setup.logger;
  double s = seconds([&] {
    for (long i = 0; i < n; ++i)
      VxrLogDebugMin(logger, __FILE__, "scanOne", __LINE__, kFormat, VXR_PARM_STRING,
                     "/opt/app/lib", VXR_PARM_INT, static_cast<int>(i), VXR_PARM_INT, 7, 0);
  });
  return s * 1e9 / n;
}

// ---- spdlog ----

// Lines padded with padding bytes of literal text after the message (none: the plain line).
double spdlogRun(const Options &options, int threads, long n, long padding = 0,
                 const char *name = "spdlog") {
  std::string file = freshDir(options, name) + "/trace.log";
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file, kMaxFileBytes, kFiles - 1);
  auto logger = std::make_shared<spdlog::logger>("bench", sink);
  const std::string pad(static_cast<std::size_t>(padding), '.');
  logger->set_pattern("%Y-%m-%d %H:%M:%S.%e%z %s %! %# %v" + pad);
  logger->set_level(spdlog::level::debug);
  logger->flush_on(spdlog::level::debug);  // every record reaches the file, as with ours
  double s = seconds([&] {
    runThreads(threads, n, [&](long i) {
      SPDLOG_LOGGER_DEBUG(logger, "scan {} took {} ms for {} files", "/opt/app/lib", i % 1000,
                          i % 97);
    });
  });
  return n / s;
}

double spdlogDisabledNs(long n) {
  auto logger = std::make_shared<spdlog::logger>("off");
  logger->set_level(spdlog::level::off);
  double s = seconds([&] {
    for (long i = 0; i < n; ++i)
      SPDLOG_LOGGER_DEBUG(logger, "scan {} took {} ms for {} files", "/opt/app/lib", i, 7);
  });
  return s * 1e9 / n;
}

// ---- log4cxx ----

double log4cxxRun(const Options &options, int threads, long n) {
  using namespace log4cxx;
  std::string file = freshDir(options, "log4cxx") + "/trace.log";
  auto layout = std::make_shared<PatternLayout>(LOG4CXX_STR("%d{ISO8601} %F %M %L %m%n"));
  auto appender = std::make_shared<rolling::RollingFileAppender>();
  appender->setLayout(layout);
  appender->setFile(file);
  appender->setAppend(true);
  appender->setImmediateFlush(true);
  appender->setMaxFileSize(LOG4CXX_STR("1MB"));
  appender->setMaxBackupIndex(kFiles - 1);
  helpers::Pool pool;
  appender->activateOptions(pool);
  LoggerPtr logger = Logger::getLogger("bench" + std::to_string(threads));
  logger->removeAllAppenders();
  logger->setAdditivity(false);
  logger->addAppender(appender);
  logger->setLevel(Level::getDebug());
  double s = seconds([&] {
    runThreads(threads, n, [&](long i) {
      LOG4CXX_DEBUG(logger, "scan " << "/opt/app/lib" << " took " << i % 1000 << " ms for "
                                    << i % 97 << " files");
    });
  });
  logger->removeAllAppenders();
  return n / s;
}

// One writer alone, so that a tool such as callgrind counts only its work.
bool runOnly(const Options &options) {
  const struct {
    const char *name;
    const char *cls;
  } ours[] = {{"basic", "vxr_basicformatter"}, {"xml", "vxr_xmlformatter"}, {"trace", "vxr_perntraceformatter"}};
  double rate = 0;
  for (const auto &writer : ours)
    if (options.only == writer.name) rate = vexraRun(options, writer.name, writer.cls, options.threads, options.records);
  if (options.only == "spdlog") rate = spdlogRun(options, options.threads, options.records, options.padding);
  if (rate == 0) {
    std::fprintf(stderr, "unknown writer %s\n", options.only.c_str());
    return false;
  }
  std::printf("%s, %d threads: %.0f records/s\n", options.only.c_str(), options.threads, rate);
  return true;
}

Options parse(int argc, char **argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--records") == 0) options.records = std::atol(argv[i + 1]);
    else if (std::strcmp(argv[i], "--thread-records") == 0) options.threadRecords = std::atol(argv[i + 1]);
    else if (std::strcmp(argv[i], "--dir") == 0) options.dir = argv[i + 1];
    else if (std::strcmp(argv[i], "--only") == 0) options.only = argv[i + 1];
    else if (std::strcmp(argv[i], "--threads") == 0) options.threads = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--padding") == 0) options.padding = std::atol(argv[i + 1]);
  }
  return options;
}

}  // namespace

int main(int argc, char **argv) {
  Options options = parse(argc, argv);
  if (VxrOpenToolkit(nullptr) != 1) {
    std::fprintf(stderr, "cannot open the logging toolkit\n");
    return 1;
  }
  const long n = options.records;
  if (!options.only.empty()) return runOnly(options) ? 0 : 2;
  std::printf("\"%s\" at DEBUG_MIN into %s, 1 MiB x %d files, one write per record: %ld records from\n"
              "one thread, %ld from 4 and from 15 threads into one file, best of %d turns (target: every\n"
              "ratio >= 1.00x)\n",
              kFormat, options.dir.c_str(), kFiles, n, options.threadRecords, kTurns);
  // spdlog's lines padded with literal text to the XML record's average length.
  vexraRun(options, "xmlsize", "vxr_xmlformatter", 1, kSizeSample);
  spdlogRun(options, 1, kSizeSample, 0, "spdlog_size");
  const double xmlBytes = recordBytes(options, "vexra_xmlsize", kSizeSample);
  const double lineBytes = recordBytes(options, "spdlog_size", kSizeSample);
  const long padding = xmlBytes > lineBytes ? std::lround(xmlBytes - lineBytes) : 0;
  std::printf("XML record %.1f bytes, spdlog line %.1f bytes: the padded peer adds %ld bytes to each line\n",
              xmlBytes, lineBytes, padding);
  const struct {
    const char *name;
    const char *tag;
    const char *cls;
    bool xml;
  } ours[] = {{"vexra basic line", "basic", "vxr_basicformatter", false},
              {"vexra XML record", "xml", "vxr_xmlformatter", true},
              {"vexra trace line", "trace", "vxr_perntraceformatter", false}};
  std::printf("%-28s %8s %12s %12s %14s\n", "writer", "threads", "records/s", "vs spdlog", "vs same bytes");
  for (int threads : {1, 4, 15}) {
    const long records = threads == 1 ? n : options.threadRecords;
    double spd = 0, padded = 0, l4 = 0, rates[std::size(ours)] = {};
    for (int turn = 0; turn < kTurns; ++turn) {
      // Ours and the peers in turn, so that a change of the machine's load reaches all of them.
      spd = std::max(spd, spdlogRun(options, threads, records));
      padded = std::max(padded, spdlogRun(options, threads, records, padding, "spdlog_padded"));
      for (std::size_t w = 0; w < std::size(ours); ++w) {
        const std::string tag = std::string(ours[w].tag) + std::to_string(threads);
        rates[w] = std::max(rates[w], vexraRun(options, tag.c_str(), ours[w].cls, threads, records));
      }
      l4 = std::max(l4, log4cxxRun(options, threads, records));
    }
    for (std::size_t w = 0; w < std::size(ours); ++w) {
      std::printf("%-28s %8d %12.0f %11.2fx", ours[w].name, threads, rates[w], rates[w] / spd);
      if (ours[w].xml) std::printf(" %13.2fx  (target >= 1.00x)", rates[w] / padded);
      std::printf("\n");
    }
    std::printf("%-28s %8d %12.0f %11.2fx\n", "spdlog rotating sink", threads, spd, 1.0);
    std::printf("%-28s %8d %12.0f %11.2fx\n", "spdlog, XML-length lines", threads, padded, padded / spd);
    std::printf("%-28s %8d %12.0f %11.2fx\n", "log4cxx RollingFileAppender", threads, l4, l4 / spd);
  }

  std::printf("\ndisabled call (level off): vexra %.2f ns, spdlog %.2f ns\n", vexraDisabledNs(n),
              spdlogDisabledNs(n));
  VxrCloseToolkit();
  return 0;
}
