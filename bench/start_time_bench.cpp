// Start time of the designer against a bare Qt program that shows one
// window, side by side in one run on an X server of its own (Xvfb):
//
//   bare Qt         this program with --bare: a QApplication and one window
//   bare Qt, label  the same with one line of text in the window (--bare-label)
//   chooser         varnio on the sample database: the form chooser
//   designer        varnio on the sample database and "Kunden"
//   designer 200    varnio on a form of 200 elements
//
// The bare window draws no text, so it never loads Qt's font database; every
// real program must, for its first text. The label twin pays that as the
// designer does, and the ratios are given against both.
//
// Each start is timed from just before the process is made until the
// program reports, through the descriptor in VARNIO_READY_FD, that its loop
// found nothing left to do with its first window shown (for the designer:
// the form drawn with every preview). The processor time and the page
// faults are the ones the process reports there for itself (all threads;
// nanoseconds, and minor plus major faults); a program that reports no
// processor time is measured from outside, in 10 ms ticks, by its user and
// system time up to that moment (it is ended right after), and its faults
// are not shown.
//
//   bench_start_time_bench [--runs=R] [--program=varnio] [--tool=make_sample_database] [--keep] [--cpu=N]
//
// --keep leaves the databases made for the run in place; --cpu pins the
// programs timed to that processor (default: the one the bench starts on).

// The program's own headers before Qt's, whose `slots` would clash.
#include "bench_support.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"
#include "platform/core/ready_report.h"
#include "values/utf8.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>


extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The bare program: one window (with one label when asked), then the same
// report as the designer's.
int RunBare(int argc, char** argv, bool label) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Leer"));
  window.resize(500, 700);
  window.move(200, 200);
  if (label) {
    // Sized to its text, as the designer's controls are laid out at start:
    // that needs the font database and the label's font.
    auto* text = new QLabel(QStringLiteral("Bitte Formular auswählen"), &window);
    text->move(50, 10);
    text->adjustSize();
  }
  window.show();
  QTimer::singleShot(0, [] { platform::ReportReady(); });
  return app.exec();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra, int keepFd) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& x : extra)
      if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& x : extra) env.push_back(x);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) close(fd);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

// Xvfb on a display number of its own choosing; empty when it does not start.
std::string StartXvfb(pid_t& pid) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
               "1600x1000x24", "-nolisten", "tcp", "-noreset"},
              {}, fds[1]);
  close(fds[1]);
  std::string number;
  const auto end = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < end && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) return "";
  return ":" + number.substr(0, number.find('\n'));
}

struct Sample {
  double wallMs = -1;
  double cpuMs = -1;
  double faults = -1;  // page faults up to the report, as the process counted them
};

// One start: the time until the ready byte arrives, and the child's
// processor time by then (its own report, or else its ticks).
Sample TimeStart(const std::vector<std::string>& argv, const std::string& display) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const auto start = Clock::now();
  const pid_t pid = Spawn(argv,
                          {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                           "VARNIO_READY_FD=" + std::to_string(fds[1])},
                          fds[1]);
  close(fds[1]);
  Sample s;
  pollfd p{fds[0], POLLIN, 0};
  char byte = 0;
  if (poll(&p, 1, 60000) > 0 && read(fds[0], &byte, 1) == 1)
    s.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // The rest of the report, up to the descriptor's close: " <ns> <faults>\n".
  std::string report;
  if (s.wallMs >= 0) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    for (;;) {
      pollfd rest{fds[0], POLLIN, 0};
      if (Clock::now() > until || poll(&rest, 1, 1000) <= 0) break;
      char buf[64];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      report.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fds[0]);
  kill(pid, SIGSTOP);
  if (report.size() > 1 && report[0] == ' ' && report.back() == '\n') {
    char* end = nullptr;
    s.cpuMs = std::strtod(report.c_str() + 1, &end) / 1e6;
    if (end != nullptr && *end == ' ') s.faults = std::strtod(end + 1, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return s;
  }
  // The processor time so far, read before the child is ended.
  const std::string stat = [&] {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    std::string text;
    if (f != nullptr) {
      char buf[2048];
      const std::size_t n = std::fread(buf, 1, sizeof buf, f);
      text.assign(buf, n);
      std::fclose(f);
    }
    return text;
  }();
  const std::size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < stat.size()) {
      const std::size_t next = stat.find(' ', at);
      fields.push_back(stat.substr(at, next - at));
      if (next == std::string::npos) break;
      at = next + 1;
    }
    if (fields.size() > 13) {
      const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
      s.cpuMs = (std::stod(fields[11]) + std::stod(fields[12])) * 1000.0 / ticks;
    }
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return s;
}

double Median(std::vector<double> v) {
  std::erase_if(v, [](double x) { return x < 0; });
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A form "Gross" of 200 elements (labels, edit fields, buttons, check boxes
// in rows) beside the sample's forms.
bool AddLargeForm(const std::string& path) {
  std::unique_ptr<Database> db = OpenDatabase(FromUtf8(path), 0, 1);
  if (db == nullptr) return false;
  bool ok = false;
  if (Recordset* forms = OpenTableByName(*db, u"SysForms", u"", 0, 0)) {
    if (AddRecord(*forms) != 0) {
      FieldValue v;
      SetFieldValueByName(*forms, u"TYP", v, u"0");
      SetFieldValueByName(*forms, u"NAME", v, u"Gross");
      SetFieldValueByName(*forms, u"ATTRIBUTES", v,
                          u"w|800|h|600|bg|$a0a0a0|caption|Gross|edit|1|addnew|1|name|Gross");
      // ID is a number: its value is in the payload, not in the text.
      FieldValue id;
      GetFieldValueByName(*forms, u"ID", id);
      const std::u16string idText = FromUtf8(std::to_string(PayloadInt32(id)));
      if (Recordset* rows = OpenTableByName(*db, u"SysFormElements", u"", 0, 0)) {
        const std::int32_t types[] = {13, 4, 11, 10};
        ok = true;
        for (int i = 0; i < 200 && ok; ++i) {
          const int x = 10 + (i % 8) * 95;
          const int y = 10 + (i / 8) * 23;
          const std::int32_t type = types[i % 4];
          std::u16string a = u"x|" + FromUtf8(std::to_string(x)) + u"|y|" +
                             FromUtf8(std::to_string(y)) + u"|w|90|h|22|font|$0a$0000arial|";
          a += type == 4 ? u"fc|$000000|bg|$ffffff|enabled|1|outline|1|rfield|Feld|name|e"
                         : u"caption|Text " + FromUtf8(std::to_string(i)) + u"|name|n";
          a += FromUtf8(std::to_string(i)) + u"|";
          ok = AddRecord(*rows) != 0;
          if (!ok) break;
          SetFieldValueByName(*rows, u"FORMID", v, idText);
          SetFieldValueByName(*rows, u"TYP", v, FromUtf8(std::to_string(type)));
          SetFieldValueByName(*rows, u"ATTRIBUTES", v, a);
        }
        CloseRecordset(rows);
      }
    }
    CloseRecordset(forms);
  }
  CloseDatabase(std::move(db), 0);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return RunBare(argc, argv, false);
  if (argc > 1 && std::strcmp(argv[1], "--bare-label") == 0) return RunBare(argc, argv, true);
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  std::string program = (self.parent_path().parent_path() / "src/designer/varnio").string();
  std::string tool = (self.parent_path().parent_path() / "tools/make_sample_database").string();
  int runs = 7;
  int cpu = -1;  // the processor the program starts on
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(a.c_str() + 7));
    if (a.rfind("--program=", 0) == 0) program = a.substr(10);
    if (a.rfind("--tool=", 0) == 0) tool = a.substr(7);
    if (a == "--keep") keep = true;
    bench_support::ParseProcessor(a, cpu);
  }
  pid_t xvfb = 0;
  const std::string display = StartXvfb(xvfb);
  if (display.empty()) {
    std::fprintf(stderr, "start_time_bench: Xvfb does not start (scripts/install-deps.sh installs it)\n");
    return 1;
  }
  // The programs timed (not the X server, started before) run on one
  // processor: this machine's processors differ in speed by up to half for
  // long stretches, which the ratios would show.
  const int pinned = bench_support::PinToProcessor(cpu);
  if (cpu >= 0 && pinned < 0) {
    kill(xvfb, SIGTERM);
    return 1;
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("varnio_start_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string sample = (folder / "Beispiel.dbs").string();
  const pid_t made = Spawn({tool, sample}, {}, -1);
  int status = 0;
  waitpid(made, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !AddLargeForm(sample)) {
    std::fprintf(stderr, "start_time_bench: the sample database cannot be made\n");
    kill(xvfb, SIGTERM);
    return 1;
  }

  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the program; the database copy is put first
    const char* bare = nullptr;     // the bare program's mode
    std::vector<double> wall, cpu, faults;
  };
  std::vector<Case> cases = {{"bare Qt, one window", {}, "--bare", {}, {}, {}},
                             {"bare Qt, window + label", {}, "--bare-label", {}, {}, {}},
                             {"chooser", {}, nullptr, {}, {}, {}},
                             {"designer on Kunden", {"Kunden"}, nullptr, {}, {}, {}},
                             {"designer, 200 elements", {"Gross"}, nullptr, {}, {}, {}}};
  // Rounds of all cases, so that the machine's load falls on each alike.
  for (int r = 0; r < runs; ++r) {
    for (Case& c : cases) {
      std::vector<std::string> argv;
      if (c.bare != nullptr) {
        argv = {self.string(), c.bare};
      } else {
        // A fresh copy each time: an ended run leaves its user slot taken.
        const std::string copy = (folder / ("run" + std::to_string(r) + ".dbs")).string();
        std::filesystem::copy_file(sample, copy, std::filesystem::copy_options::overwrite_existing);
        argv = {program, copy};
        for (const std::string& a : c.args) argv.push_back(a);
      }
      const Sample s = TimeStart(argv, display);
      c.wall.push_back(s.wallMs);
      c.cpu.push_back(s.cpuMs);
      c.faults.push_back(s.faults);
    }
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, &status, 0);
  if (keep) std::printf("sample kept in %s\n", folder.c_str());
  else std::filesystem::remove_all(folder);

  std::printf("Start time: start until the first window is shown and the loop is idle\n");
  std::printf("Xvfb %s, no window manager; median of %d runs; ratios against the bare Qt\n"
              "program (bare) and against it with one label (label); page faults up to then\n",
              display.c_str(), runs);
  if (pinned >= 0) {
    std::printf("every program timed on processor %d\n\n", pinned);
  } else {
    std::printf("programs not pinned to a processor\n\n");
  }
  std::printf("%-26s %9s %6s %6s %9s %6s %6s %8s\n", "start", "wall ms", "bare", "label", "cpu ms",
              "bare", "label", "faults");
  const double bareWall = Median(cases[0].wall);
  const double bareCpu = Median(cases[0].cpu);
  const double labelWall = Median(cases[1].wall);
  const double labelCpu = Median(cases[1].cpu);
  auto ratio = [](double x, double base) { return base > 0 ? x / base : 0; };
  bool failed = false;
  for (const Case& c : cases) {
    const double w = Median(c.wall);
    const double p = Median(c.cpu);
    if (w < 0) failed = true;
    const double f = Median(c.faults);
    std::printf("%-26s %9.1f %6.2f %6.2f %9.1f %6.2f %6.2f %8.0f\n", c.name, w, ratio(w, bareWall),
                ratio(w, labelWall), p, ratio(p, bareCpu), ratio(p, labelCpu), f);
  }
  const double extra = Median(cases[4].wall) - Median(cases[3].wall);
  std::printf("\n200 elements add %.1f ms to the designer's start\n", extra);
  return failed ? 1 : 0;
}
