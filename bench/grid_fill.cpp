// bench_grid_fill: what the console's record viewer costs on heavy days. The viewer's own load
// (TFrmWatch::LoadLogFile without a host: the table read, the grid filled with the host list
// learnt, the columns fitted, the tree rebuilt) runs on day files of a chosen shape in a temporary
// program folder, on the headless widget set (no display needed):
//
//   day     a large day (default 100 MB of ordinary records of 50 hosts): the load's time, and
//           the resident memory it adds at its peak and once it has returned, as multiples of the
//           file's size;
//   hosts   64,000 records of 64,000 hosts against 64,000 records of 50 hosts: the first load, a
//           reload (the root chosen again, or the reload at a day's change, which first deletes
//           the old tree) and their ratio;
//   sort    a header click on the 64,000 rows of 50 hosts (one key, then a second one);
//   live    a day of 2,000 and one of 64,000 hosts loaded (a record each), then records of hosts
//           not yet in the tree shown as they arrive, through the viewer's live path (a new node
//           under the root and a row on top each): the time per record, and per record followed
//           by a paint of the window (what the console does when its loop comes round).
//
// Each case runs in a child process of its own, so its memory figures are its own. Usage:
// bench_grid_fill [--mb N] [--records N] [--live N] [--cases day,hosts,sort,live]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/frmwatch.h"
#include "platform/ui/testkit/testkit.h"
#include "rtl/files.h"
#include "tests/support/files.h"

namespace {

struct Options {
  long megabytes = 100;  // the large day, in millions of bytes
  int records = 64000;   // the host cases' records
  int live = 1000;       // the live case's arriving records (a tenth of them with a paint each)
  std::string cases = "day,hosts,sort,live";
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::atol(line.c_str() + n + 1);
  return -1;
}

// Starts the peak resident size (VmHWM) afresh from the present one.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Record i of a day: about 95 bytes, nine TAB-separated values, CR LF; its host is host.
std::string Record(long i, const std::string& host) {
  const long s = i % 86400;
  char date[32];
  std::snprintf(date, sizeof date, "2026/12/10 %02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return std::string(date) + "\tFileCopy\t" + host + "\tcopied " + std::to_string(i) +
         "\t192.168.1." + std::to_string(i % 250) + "\tuser" + std::to_string(i % 40) +
         "\tC:\tHDD\tC:\\Users\\file" + std::to_string(i) + ".txt\r\n";
}

// Writes a day file at path, record by record (never held whole): records of host(i) until
// count records or bytes bytes, whichever comes first. Returns the file's size.
long WriteDay(const std::string& path, long count, long bytes,
              const std::function<std::string(long)>& host) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::string header =
      "Date\tOperation\tHostName\tComment\tIPAddress\tUserName\tDriveName\tDeviceName\tFileName\r"
      "\n";
  long size = static_cast<long>(header.size());
  std::fwrite(header.data(), 1, header.size(), f);
  for (long i = 0; i < count && size < bytes; ++i) {
    const std::string line = Record(i, host(i));
    std::fwrite(line.data(), 1, line.size(), f);
    size += static_cast<long>(line.size());
  }
  std::fclose(f);
  return size;
}

// The main window as the program makes it, in program folder dir whose day files are missing
// (so making it loads nothing).
struct Viewer {
  uitest::TTestApp kit;
  TFrmWatch* form = nullptr;
  explicit Viewer(const std::string& dir) {
    rtl::SetProgramDir(dir);
    kit.App.CreateForm(form);
    form->OnShow = nullptr;
  }
  // Loads the day file at path as the viewer does without a host; its time in seconds.
  double Load(const std::string& path) {
    const auto t = std::chrono::steady_clock::now();
    form->LoadLogFile(path, "");
    return Seconds(t);
  }
};

// Runs body in a child process and waits for it; false when the child failed.
bool InChild(const std::function<void()>& body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void DayCase(const std::string& dir, const std::string& day, const Options& o) {
  const long size = WriteDay(day, -1UL >> 1, o.megabytes * 1000000,
                             [](long i) { return "PC-" + std::to_string(i % 50); });
  InChild([&] {
    Viewer viewer(dir);
    const long before = StatusKb("VmRSS");
    ResetPeak();
    const double seconds = viewer.Load(day);
    const long peak = StatusKb("VmHWM"), after = StatusKb("VmRSS");
    const double mb = size / 1048576.0;
    std::printf("day: %.1f MiB, %d records loaded in %.2f s\n", mb,
                viewer.form->GrdWatch->RowCount(), seconds);
    std::printf("  RSS before %.0f MiB, peak %.0f MiB, after the load %.0f MiB\n", before / 1024.0,
                peak / 1024.0, after / 1024.0);
    std::printf("  added by the load: peak %.2f x the file, after it %.2f x the file\n",
                (peak - before) / 1024.0 / mb, (after - before) / 1024.0 / mb);
  });
  std::remove(day.c_str());
}

void HostsCase(const std::string& dir, const std::string& day, const Options& o) {
  double first[2] = {}, again[2] = {};
  const int counts[2] = {o.records, 50};
  for (int k = 0; k < 2; ++k) {
    const int hosts = counts[k];
    WriteDay(day, o.records, -1UL >> 1, [hosts](long i) {
      char name[32];
      std::snprintf(name, sizeof name, "host-%06ld", i % hosts);
      return std::string(name);
    });
    // Both figures come back through a pipe from the child.
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    InChild([&] {
      Viewer viewer(dir);
      const double times[2] = {viewer.Load(day), viewer.Load(day)};
      if (write(fds[1], times, sizeof times) != sizeof times) _exit(1);
      std::printf("hosts: %d records of %d hosts (%d in the list): load %.3f s, reload %.3f s\n",
                  viewer.form->GrdWatch->RowCount(), hosts, viewer.form->HostList->Count(),
                  times[0], times[1]);
    });
    double times[2] = {};
    if (read(fds[0], times, sizeof times) == sizeof times) {
      first[k] = times[0];
      again[k] = times[1];
    }
    close(fds[0]);
    close(fds[1]);
  }
  if (first[1] > 0 && again[1] > 0)
    std::printf("  %d hosts against 50: load %.2f x, reload %.2f x\n", o.records,
                first[0] / first[1], again[0] / again[1]);
  std::remove(day.c_str());
}

void SortCase(const std::string& dir, const std::string& day, const Options& o) {
  WriteDay(day, o.records, -1UL >> 1, [](long i) { return "PC-" + std::to_string(i % 50); });
  InChild([&] {
    Viewer viewer(dir);
    viewer.Load(day);
    TKStringGrid* grid = viewer.form->GrdWatch;
    // What a click on a header does with AutoSort on: that column ascending, which sorts.
    auto t = std::chrono::steady_clock::now();
    grid->Columns()->FindByName("HostName")->SetSortOrder(csAsc);
    const double one = Seconds(t);
    t = std::chrono::steady_clock::now();
    grid->Columns()->FindByName("Date")->SetSortOrder(csDsc);
    const double two = Seconds(t);
    std::printf("sort: a header click on %d rows: %.3f s; with a second key %.3f s\n",
                grid->RowCount(), one, two);
  });
  std::remove(day.c_str());
}

// A record line as an agent sends it: nine TAB-separated values, no line end.
std::string ArrivingLine(long i, const std::string& host) {
  std::string line = Record(i, host);
  line.resize(line.size() - 2);
  return line;
}

void LiveCase(const std::string& dir, const std::string& day, const Options& o) {
  for (const int loaded : {2000, o.records}) {
    WriteDay(day, loaded, -1UL >> 1, [](long i) {
      char name[32];
      std::snprintf(name, sizeof name, "host-%06ld", i);
      return std::string(name);
    });
    InChild([&] {
      Viewer viewer(dir);
      viewer.Load(day);
      viewer.form->Show();
      TFrmWatch* form = viewer.form;
      const int painted = std::max(1, o.live / 10);
      // Made before the clock starts: the lines of hosts no day record names.
      std::vector<std::string> lines;
      for (long i = 0; i < o.live + painted; ++i)
        lines.push_back(ArrivingLine(i, "new-" + std::to_string(i)));
      auto t = std::chrono::steady_clock::now();
      for (int i = 0; i < o.live; ++i)
        form->ShowArrivedRecord(lines[i]);
      const double alone = Seconds(t) / o.live;
      size_t drawn = 0;
      t = std::chrono::steady_clock::now();
      for (int i = o.live; i < o.live + painted; ++i) {
        form->ShowArrivedRecord(lines[i]);
        drawn += uitest::Paint(form->TrePCList)->Ops.size();
      }
      const double withPaint = Seconds(t) / painted;
      std::printf(
          "live: %d hosts loaded, %d arriving of new hosts: %.1f us each; %d more with a paint "
          "after each (%zu drawing calls): %.1f us each (%d nodes at the end)\n",
          loaded, o.live, alone * 1e6, painted, drawn, withPaint * 1e6,
          form->TrePCList->Items()->GetFirstNode()->Count());
    });
  }
  std::remove(day.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--mb") {
      o.megabytes = std::atol(argv[i + 1]);
    } else if (flag == "--records") {
      o.records = std::atoi(argv[i + 1]);
    } else if (flag == "--live") {
      o.live = std::atoi(argv[i + 1]);
    } else if (flag == "--cases") {
      o.cases = argv[i + 1];
    } else {
      std::fprintf(stderr,
                   "usage: bench_grid_fill [--mb N] [--records N] [--live N] "
                   "[--cases day,hosts,sort,live]\n");
      return 2;
    }
  }
  testsupport::TempDir dir("bench-grid");
  dir.Write("RecvData/.keep", "");
  const std::string day = dir.File("day.log");
  const auto wanted = [&](const char* name) {
    return ("," + o.cases + ",").find(std::string(",") + name + ",") != std::string::npos;
  };
  if (wanted("hosts")) HostsCase(dir.path(), day, o);
  if (wanted("sort")) SortCase(dir.path(), day, o);
  if (wanted("live")) LiveCase(dir.path(), day, o);
  if (wanted("day")) DayCase(dir.path(), day, o);
  return 0;
}
