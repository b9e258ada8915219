// The classic window's commands that are not requests of their own: the
// menu bar, the tab control's click, the tool tip switch, the message
// pane's double click, and the catalog listing and media status view the
// ends of their requests show.
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "configurator/about/about.h"
#include "file_transfer/client/common/catalog_listing.h"
#include "file_transfer/client/common/classic_menus.h"
#include "file_transfer/client/pemblow/frm_catalog_listing.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/launch/launch.h"
#include "platform/ui/message_box.h"
#include "platform/values/errors.h"

namespace vor::pemblow {
namespace {

// Runs `run` when the watched widget is double-clicked.
class DoubleClickWatch : public QObject {
 public:
  DoubleClickWatch(QObject* parent, std::function<void()> run) : QObject(parent), run_(std::move(run)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) run_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> run_;
};

}  // namespace

void frmFileTransfer::connectMenus() {
  const auto onItem = [this](const char* name, std::function<void()> run) {
    if (auto* action = findChild<QAction*>(QLatin1String(name)))
      connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
  };
  onItem("mnuBtoV", [this] { mnuBtoV_Click(); });
  onItem("mnuNTSel", [this] { mnuNTSel_Click(); });
  onItem("mnuLog", [this] { mnuLog_Click(); });
  onItem("mnuExit", [this] { cmdOK_Click(); });
  // A checkable item has turned its check over when it triggers.
  if (auto* tips = findChild<QAction*>(QStringLiteral("mnuTooltips")))
    connect(tips, &QAction::triggered, this, [this](bool checked) { applyToolTips(checked); });
  const auto startView = [this](bool explorer) {
    SetChecked("mnuZepExplorer", explorer);
    SetChecked("mnuZepFTView", !explorer);
  };
  onItem("mnuZepExplorer", [startView] { startView(true); });
  onItem("mnuZepFTView", [startView] { startView(false); });
  onItem("mnuVDetail", [this] {
    // Without an explorer the classic window stays the one in use.
    if (!state_.Explorer() && !state_.services().createExplorer) return;
    state_.ShowExplorerView();
    // The hand-over resets the explorer's Zep work folder.
    if (auto* explorer = state_.Explorer()) explorer->mnuZepZep_Click();
  });
  onItem("mnuMediaStatus", [this] { ProcessMediaStatus(); });
  onItem("mnucatalog", [this] { cmdCatalog_Click(); });
  onItem("mnuSend", [this] { cmdSend_Click(); });
  onItem("mnureceive", [this] { cmdReceive_Click(); });
  onItem("mnuRename", [this] { cmdRename_Click(); });
  onItem("mnuDelete", [this] { cmdDelete_Click(); });
  onItem("mnuAbortZepconnection", [this] { AbortProcessing(); });
  onItem("mnuUsing", [this] { mnuUsing_Click(); });
  onItem("mnuFTAbout", [this] { mnuFTAbout_Click(); });

  auto* tabs = findChild<QTabWidget*>(QStringLiteral("FTTab"));
  connect(tabs, &QTabWidget::currentChanged, this, [this, previous = std::make_shared<int>(0)](int tab) {
    FTTab_Click(static_cast<std::int16_t>(*previous));
    *previous = tab;
  });
  transMsg_->viewport()->installEventFilter(new DoubleClickWatch(transMsg_, [this] { TransMsg_DblClick(); }));

  state_.seams.ShowCatalogListing = [this] {
    if (frmCatalogListing* listing = LoadCatalogListing()) listing->exec();
  };
  state_.seams.CloseCatalogListing = [this] { UnloadCatalogListing(); };
  state_.seams.ShowMediaView = [this](bool modal) { ShowMediaView(modal); };
  state_.explorerSeams.UnloadMediaView = [this] { UnloadMediaView(); };
}

// ---- the listing windows ----------------------------------------------------------------------

frmCatalogListing* frmFileTransfer::LoadCatalogListing() {
  if (!catalogListing_) {
    catalogListing_ = std::make_unique<frmCatalogListing>(state_, this);
    // A list that did not load unloads the window before it shows.
    if (catalogListing_->LoadFailed()) catalogListing_.reset();
  }
  return catalogListing_.get();
}

void frmFileTransfer::UnloadCatalogListing() {
  if (!catalogListing_) return;
  // One still on the screen may be inside its own modal loop.
  catalogListing_->hide();
  catalogListing_.release()->deleteLater();
}

void frmFileTransfer::ShowMediaView(bool modal) {
  // One left loaded earlier goes; the media database is the new one's now.
  if (mediaView_) mediaView_.release()->deleteLater();
  mediaView_ = std::make_unique<frmViewMedia>(state_, *this);
  mediaView_->Form_Load();
  // The explorer's set-up may have unloaded it already.
  if (!modal || !mediaView_) return;
  if (!mediaView_->LoadFailed) mediaView_->exec();
  UnloadMediaView();
}

void frmFileTransfer::UnloadMediaView() {
  if (!mediaView_) return;
  mediaView_->Form_Unload();
  mediaView_->hide();
  // It may be inside its own load or modal loop.
  mediaView_.release()->deleteLater();
}

// ---- menus ---------------------------------------------------------------------------------------

void frmFileTransfer::applyToolTips(bool enabled) {
  for (const auto& tip : kSwitchedToolTips)
    if (auto* w = qobject_cast<QWidget*>(named(tip.control)))
      w->setToolTip(enabled ? QString::fromUtf8(tip.restoreText.data(), static_cast<int>(tip.restoreText.size()))
                            : QString());
}

void frmFileTransfer::mnuTooltips_Click() {
  if (auto* tips = findChild<QAction*>(QStringLiteral("mnuTooltips"))) tips->trigger();
}

void frmFileTransfer::mnuNTSel_Click() {
  if (state_.ReceiveNTFileName.empty()) state_.ReceiveNTFileName = Text("cbNTFile");
  const WinNtSelection choice =
      ChooseWinNtSelection(SelectedTab(), state_.ReceiveNTFileName, Text("cbNTPath"), Text("cbNTPath1"), Text("cbNTFile1"));
  if (!choice.refusal.empty()) return ViewerBox(choice.refusal);
  CallViewer(state_, [&](AutomationObject& DocumentViewer) {
    DocumentViewer.Call("ViewSelectedDocument", {values::Variant(choice.path)});
  });
}

void frmFileTransfer::mnuLog_Click() {
  const std::string ring = state_.InstallPath + "Bin/FTDirectiveLog.dat";
  const std::string readable = state_.InstallPath + "Bin/FTDirectiveLogRead.txt";
  try {
    // The extract is rewritten whole from the ring log; what it answers is
    // not needed, the viewer shows the file.
    Nissel1().GetDirectiveLogFileInfo(ring, readable);
  } catch (const std::exception& e) {
    return ViewerBox(FaultDescription(e));
  }
  CallViewer(state_, [&](AutomationObject& DocumentViewer) {
    DocumentViewer.Call("ViewLogFile", {values::Variant(readable), values::Variant(ring)});
  });
}

void frmFileTransfer::mnuUsing_Click() {
  const std::string document = state_.InstallPath + "Bin/User_CH10_FXFR.pdf";
  const int result = launch::openDocument(document);
  if (launch::shellOpenFailed(result))
    ui::showMessageBox(HelpFailureText(document), ui::kIconInformation | ui::kSetForeground, HelpFailureTitle(result));
}

void frmFileTransfer::mnuFTAbout_Click() {
  about::frmAbout box(about::AboutProgram::FileTransferClient, this);
  box.exec();
}

void frmFileTransfer::FTTab_Click(std::int16_t /*previousTab*/) {
  if (SelectedTab() > 1) return;
  for (const char* control : {"lblDBRef_ID", "txtNemPortNumber", "lblNemAddr", "txtNem_IP_Addr"}) SetEnabled(control, true);
}

void frmFileTransfer::TransMsg_DblClick() {
  // The pane's lines as it holds them, each ended by CR LF.
  QString text = transMsg_->toPlainText();
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  CallViewer(state_, [&](AutomationObject& MessageViewer) {
    MessageViewer.Call("ViewSelectedMessageList", {values::Variant(text.toStdString())});
    MessageViewer.Call("SetFormatASCII");
  });
}

void frmFileTransfer::SetItalic(std::string_view control, bool italic) {
  auto* w = qobject_cast<QWidget*>(named(control));
  if (!w) throw values::RuntimeError(values::err::NoSuchMember);
  QFont f = w->font();
  f.setItalic(italic);
  w->setFont(f);
}

}  // namespace vor::pemblow
