// The operator's input held back while the station parses a host block
// over several turns of the event loop: keys, mouse actions and the menu
// commands and shortcuts they make, meant for the window or any of its
// parts (its menus included), are kept in the order they came and handed
// on when the block is done. So nothing the operator does moves the
// parser or changes the screen or the caret in the middle of a block, and
// nothing the operator did is lost.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <memory>
#include <vector>

class QEvent;
class QWidget;

namespace vor::lyr2 {

class InputHold : public QObject {
 public:
  explicit InputHold(QWidget* window);
  ~InputHold() override;

  // Holds from now on (nothing when already holding).
  void hold();
  // Stops holding and hands on what was held, in order: each event is
  // posted to the part it was meant for, ahead of anything posted later.
  void release();
  // Stops holding and forgets what was held (the window is going).
  void discard();
  bool holding() const { return holding_; }
  std::size_t held() const { return held_.size(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether `o` is the window, one of its parts or one of its actions.
  bool ours(const QObject* o) const;
  void stop();

  QWidget* window_;
  bool holding_ = false;
  struct Held {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
  };
  std::vector<Held> held_;
};

}  // namespace vor::lyr2
