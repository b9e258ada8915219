// The media status view frmViewMedia: the media copy's lines, and the
// volumes among them offered to the classic window's and the explorer's
// volume boxes.
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "file_transfer/client/pemblow/frm_catalog_listing.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/ui/item_choice.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/twips.h"

namespace vor::pemblow {
// Builds a fixed-size modal window over the media rows and feeds the volumes found in them to the
// other views. Form_Load reads the rows in MediaIndex order, lists each one and passes the volume
// MediaLineVolume finds in it to the main window and, when there is one, the explorer. A click on
// a line copies its volume into cbVolume at once, while Ok also hands it to the main window's
// volume list. Ok hides the window and Cancel goes through reject; both set Done. Form_Load needs
// the media database open, and Form_Unload closes it.
frmViewMedia::frmViewMedia(ClientState& state, frmFileTransfer& main) : QDialog(&main), state_(state), main_(main) {
  setObjectName(QStringLiteral("frmViewMedia"));
  setWindowTitle(QStringLiteral("Media Status Viewer"));
  setModal(true);
  // At 15 twips to the pixel this gives 522 by 415 pixels.
  setFixedSize(values::pixelsFromTwips(7830), values::pixelsFromTwips(6225));
  QFont heading(QStringLiteral("Arial"));
  heading.setStyleHint(QFont::SansSerif);
  heading.setBold(true);
  const struct {
    const char* name;
    const char* text;
    QRect at;
  } labels[] = {{"lblpd", "PD  #", ListingRect(405, 75, 315, 420)},
                {"Label1", "LD   #", ListingRect(1140, 75, 330, 495)},
                {"Label2", "MEDIA NAME", ListingRect(1890, 75, 735, 495)},
                {"Label3", "# FREE  PAGES", ListingRect(3090, 75, 795, 495)},
                {"Label4", "# FILES OPEN", ListingRect(4410, 75, 765, 540)},
                {"Label5", "TIME SINCE LAST USE", ListingRect(5595, 75, 1185, 540)}};
  for (const auto& l : labels) {
    auto* label = new QLabel(QString::fromUtf8(l.text), this);
    label->setObjectName(QLatin1String(l.name));
    label->setGeometry(l.at);
    label->setFont(heading);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    FitCaption(label, label->text(), true);
  }
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("MediaList"));
  list_->setGeometry(ListingRect(195, 675, 7395, 4740));
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPointSizeF(9.75);
  fixed.setBold(true);
  list_->setFont(fixed);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  ui::onItemChosen(list_, [this](QListWidgetItem*) { MediaList_Click(); });
  const auto button = [&](const char* name, const char* text, QRect at) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(at);
    // QDialog makes its push buttons auto-default, so without this Enter in the list could press
    // one of them.
    b->setAutoDefault(false);
    return b;
  };
  connect(button("cmdOK", "Ok", ListingRect(5190, 5535, 1170, 585)), &QPushButton::clicked, this, [this] {
    // With no line highlighted, or a line without a volume, this passes an empty string.
    main_.FixVloumeListentry(ChosenVolume());
    Done = true;
    hide();
    main_.SetFocus();
  });
  connect(button("cmdcancel", "Cancel", ListingRect(6360, 5535, 1170, 585)), &QPushButton::clicked, this, [this] { reject(); });
}

// Qt sends Esc and the window's close box here as well as Cancel, so Done is set whichever way the
// user leaves.
void frmViewMedia::reject() {
  Done = true;
  QDialog::reject();
}

void frmViewMedia::Form_Load() {
  LoadFailed = false;
  try {
    // Taken before the rows are walked, because each volume found goes through FixVloumeListentry;
    // the same text is passed last, after the loop, so the user's volume has the final word.
    const std::string volumeText = main_.Text("cbVolume");
    db::Recordset rows = state_.MediaDatabase.OpenRecordset("SELECT * FROM MediaItems ORDER BY MediaIndex ASC;",
                                                            db::dbOpenDynaset);
    ExplorerView* explorer = state_.Explorer();
    if (explorer) explorer->ClearVolumeList();
    if (rows.RecordCount() > 0)
      for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
        const values::Variant& item = rows.Fields("MediaStastusItem").Value();
        // A null item still gets a line, an empty one, so the list keeps one line for each row.
        const std::string line = item.isNull() ? std::string() : values::toText(item);
        list_->addItem(QString::fromStdString(line));
        if (const auto volume = MediaLineVolume(line)) {
          main_.FixVloumeListentry(*volume);
          if (explorer) explorer->AddVolumeEntry(*volume);
        }
      }
    // Closed before the explorer's set-up below, which unloads this window and so closes the
    // database the rows come from.
    rows.Close();
    main_.FixVloumeListentry(volumeText);
    if (state_.ExplorerViewActive && explorer) {
      explorer->SetVolumeText("Ready");
      // The explorer's catalog view set up afresh unloads this window.
      explorer->SetupZepView();
      const auto volumes = explorer->VolumeEntries();
      // With no volumes the panel and CurrentZepVolume are both set to an empty string, which
      // replaces any earlier volume.
      const std::string first = volumes.empty() ? std::string() : volumes.front();
      explorer->SetPanelText(5, first);
      state_.CurrentZepVolume = first;
      explorer->ShowZepHolderActive();
    }
  } catch (const std::exception& e) {
    // Lines added before the fault stay in the list, so LoadFailed is what tells a partial load
    // from a full one.
    LoadFailed = true;
    ui::showMessageBox(FaultDescription(e), ui::kIconInformation | ui::kSetForeground, "Media Viewer Error");
  }
}

void frmViewMedia::Form_Unload() {
  // The window can be unloaded from inside Form_Load and again by its owner; the database is
  // closed just the first time.
  if (unloaded_) return;
  unloaded_ = true;
  state_.CloseMediaDatabase();
}

void frmViewMedia::MediaList_Click() {
  const std::string volume = ChosenVolume();
  // A line without a volume leaves the volume box as it was.
  if (!volume.empty()) main_.SetText("cbVolume", volume);
}

std::string frmViewMedia::ChosenVolume() const {
  const QListWidgetItem* line = ui::highlightedItem(list_);
  if (!line) return {};
  return MediaLineVolume(line->text().toStdString()).value_or(std::string());
}

}  // namespace vor::pemblow
