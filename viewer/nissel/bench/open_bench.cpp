// Opening large documents in the viewer: a text document and a memory image
// listed in octal, each of about 100 MB, against a plain QPlainTextEdit
// that loads the same text whole. For each: the time until the first page
// is drawn and the peak resident memory of a process that does only that
// (every case runs in a child process of its own, offscreen). The listing
// rate is set beside `od -An -o` on the same image.
//
//   nissel_bench [size in MB, default 100] [--skip-plain-listing]
//   (the plain editor's load of the 450 MB listing takes minutes and
//   gigabytes; the flag leaves it out)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "viewer/nissel/frm_viewer.h"
#include "viewer/nissel/text_view.h"
#include "viewer/nissel/viewer_process.h"
#include "viewer/bench/bench_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The log-like text: CR LF lines of 60 to 100 characters.
bool makeText(const std::string& path, std::size_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::mt19937 rng(11);
  std::size_t written = 0;
  std::string line;
  for (std::uint64_t n = 0; written < bytes; ++n) {
    line = fmt::format("06/01/2024 10:{:02d}:{:02d} AM Hoxley record {} ", n / 60 % 60, n % 60, n);
    line.append(20 + rng() % 40, static_cast<char>('a' + rng() % 26));
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), f);
    written += line.size();
  }
  return std::fclose(f) == 0;
}

using vor::viewerbench::makeImage;
using vor::viewerbench::timeTool;

struct Measured {
  double firstPage = -1;  // seconds to the first page drawn
  double complete = -1;   // seconds until the whole document is in
  long peakKb = 0;        // the child's peak resident memory
};

// Runs `work` in a child process with an offscreen application; `work`
// writes its two times into the pipe.
Measured inChild(const std::function<void(double& firstPage, double& complete)>& work) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFd[0]);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "nissel_bench";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    double times[2] = {-1, -1};
    work(times[0], times[1]);
    (void)!::write(pipeFd[1], times, sizeof times);
    ::_exit(0);
  }
  ::close(pipeFd[1]);
  Measured m;
  double times[2] = {-1, -1};
  if (::read(pipeFd[0], times, sizeof times) == static_cast<ssize_t>(sizeof times)) {
    m.firstPage = times[0];
    m.complete = times[1];
  }
  ::close(pipeFd[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  m.peakKb = usage.ru_maxrss;
  return m;
}

void pumpUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

Measured viewerText(const std::string& path) {
  return inChild([&](double& firstPage, double& complete) {
    vor::nissel::TextView view;
    view.resize(800, 600);
    view.show();
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    view.loadFile(fd, static_cast<std::uint64_t>(st.st_size));
    view.repaint();
    firstPage = since(start);
    pumpUntil([&] { return view.model()->fullyIndexed(); });
    complete = since(start);
  });
}

Measured plainText(const std::string& path) {
  return inChild([&](double& firstPage, double& complete) {
    QPlainTextEdit edit;
    edit.resize(800, 600);
    edit.show();
    const auto start = Clock::now();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return;
    edit.setPlainText(QString::fromLatin1(file.readAll()));
    edit.repaint();
    firstPage = complete = since(start);
  });
}

Measured viewerOctal(const std::string& install, const std::string& image) {
  return inChild([&](double& firstPage, double& complete) {
    vor::nissel::ViewerProcess process(install);
    vor::nissel::frmViewer* w = process.newWindow();
    w->resize(800, 600);
    w->show();
    const auto start = Clock::now();
    w->address()->setEditText(QString::fromStdString(image));
    w->cmbAddress_Enter();
    pumpUntil([&] { return w->view()->length() > 0 || !w->busy(); });
    w->view()->repaint();
    firstPage = since(start);
    pumpUntil([&] { return !w->busy(); });
    complete = since(start);
    pumpUntil([&] { return w->view()->model()->fullyIndexed(); });
  });
}

void print(const char* what, const Measured& m) {
  fmt::print("{:<34} first page {:8.3f} s   all in {:8.3f} s   peak RSS {:8.1f} MB\n", what, m.firstPage, m.complete,
             m.peakKb / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 100;
  bool plainListing = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skip-plain-listing") == 0) plainListing = false;
    else megabytes = std::strtoul(argv[i], nullptr, 10);
  }
  std::string folder = (fs::temp_directory_path() / "nissel_bench.XXXXXX").string();
  if (!::mkdtemp(folder.data())) return 1;
  // The children's settings and runtime folder stay in the scratch folder.
  ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  ::setenv("VOR_REGISTRY", (folder + "/registry").c_str(), 1);
  fs::create_directories(folder + "/runtime");
  fs::permissions(folder + "/runtime", fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
  const std::string install = folder + "/install/";
  fs::create_directories(install + "FERRULEData");
  const std::string text = folder + "/document.txt";
  const std::string image = folder + "/IMAGE.MEM";
  if (!makeText(text, megabytes << 20) || !makeImage(image, megabytes << 20)) return 1;
  const double textMb = static_cast<double>(fs::file_size(text)) / (1 << 20);
  const double imageMb = static_cast<double>(fs::file_size(image)) / (1 << 20);
  fmt::print("{:.1f} MB text document, {:.1f} MB memory image, in {}\n\n", textMb, imageMb, folder);

  const Measured empty = inChild([](double& a, double& b) {
    QPlainTextEdit edit;
    edit.show();
    edit.repaint();
    a = b = 0;
  });
  fmt::print("{:<34} peak RSS {:8.1f} MB\n\n", "an empty window (Qt's own)", empty.peakKb / 1024.0);

  const Measured vt = viewerText(text);
  print("viewer, text document", vt);
  const Measured pt = plainText(text);
  print("QPlainTextEdit, text document", pt);
  fmt::print("  first page {:.0f}x sooner, peak RSS {:.1f}x smaller\n\n", pt.firstPage / vt.firstPage,
             static_cast<double>(pt.peakKb) / static_cast<double>(vt.peakKb));

  const Measured vo = viewerOctal(install, image);
  print("viewer, memory image in octal", vo);
  const std::string listing = install + "FERRULEData/FTSpecial.txt";
  const double listingMb = static_cast<double>(fs::file_size(listing)) / (1 << 20);
  fmt::print("  listing {:.1f} MB; image listed at {:.1f} MB/s\n", listingMb, imageMb / vo.complete);
  const double od = timeTool({"od", "-An", "-o", image}, "/dev/null");
  if (od > 0) fmt::print("  od -An -o: {:.1f} MB/s; the viewer lists at {:.2f}x its rate\n", imageMb / od, od / vo.complete);
  if (plainListing) {
    const auto start = Clock::now();
    const Measured pl = plainText(listing);
    const double total = since(start);
    print("QPlainTextEdit, the octal listing", pl);
    fmt::print("  first page {:.0f}x sooner (the listing already made), peak RSS {:.1f}x smaller ({:.0f} s in all)\n",
               pl.firstPage / vo.firstPage, static_cast<double>(pl.peakKb) / static_cast<double>(vo.peakKb), total);
  }
  fs::remove_all(folder);
  return 0;
}
