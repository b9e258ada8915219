// Drive, folder and file lists: a drive list offering "/" and the drive
// letters of the drive map, a folder list showing one folder with the
// folders above and in it, and a file list of one folder's regular files.
// Each has a Path (or Drive) that raises its change handler whenever the
// value really changes, also when code sets it; a value that
// cannot be reached throws values::RuntimeError and leaves the list as it was.
// Texts set by code go through platform/paths, so a drive letter means the
// drive map's folder and nothing else.
#pragma once

#include <QComboBox>
#include <QListWidget>

#include <functional>
#include <string>
#include <string_view>

namespace vor::ui {

// Drive error 68 (the device is not available): an unmapped letter, or a
// mapped folder that does not exist ("not ready").
inline constexpr int kDeviceUnavailable = 68;

class DriveListBox : public QComboBox {
 public:
  explicit DriveListBox(QWidget* parent = nullptr);

  // The chosen drive as the list gives it: "/" or a letter and colon ("c:").
  std::string Drive() const;
  // Takes a text that begins with a drive ("c:", "C:\x", "c: [/srv]") or
  // "/"; throws 68 when the drive is not mapped or not ready.
  void SetDrive(std::string_view text);
  // The folder that stands for the drive's root.
  std::string RootFolder() const;
  // Lists the drive map's letters again.
  void Refresh();

  std::function<void()> onChange;

 private:
  bool refilling_ = false;
};

class DirListBox : public QListWidget {
 public:
  explicit DirListBox(QWidget* parent = nullptr);

  // The folder shown (an absolute Linux path, no trailing "/" but for "/").
  std::string Path() const { return path_; }
  // Takes a folder text (Linux or Windows-style through the drive map);
  // throws 76 when it names no folder, 68 for an unmapped drive.
  void SetPath(std::string_view text);
  void Refresh();

  std::function<void()> onChange;

 private:
  void fill();
  std::string path_;
};

class FileListBox : public QListWidget {
 public:
  explicit FileListBox(QWidget* parent = nullptr);

  std::string Path() const { return path_; }
  // Throws 76 when the text names no folder.
  void SetPath(std::string_view text);
  // Reads the folder again; the selection is lost.
  void Refresh();
  // The names listed, in order.
  std::vector<std::string> FileNames() const;

  std::function<void()> onPathChange;

 private:
  std::string path_;
};

}  // namespace vor::ui
