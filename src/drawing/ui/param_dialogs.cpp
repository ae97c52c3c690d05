/*
 * Builds two modal dialogs that turn typed numbers into terrace parameters. Each constructor fills
 * the dialog body through entry_grid, which creates the line edits and records them in `entries`.
 * On confirmation apply() collects their texts and hands them to a parser, which yields either a
 * refusal, shown as a warning, or a parameter set, stored in result_ just before the dialog is
 * accepted. The static ask() functions wrap the whole course: construct, run, return result_.
 */
#include "drawing/ui/param_dialogs.h"

#include <string>
#include <variant>

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "pipeline/param_values.h"

namespace lw {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

// A grid of labelled entries in `body`: labels west, entries (120 px) east,
// 10 px around each, the entry column taking the extra width.
QFrame* entry_grid(QWidget* body, const std::vector<std::pair<QString, QString>>& rows,
                   std::vector<QLineEdit*>& entries) {
  auto* outer = new QVBoxLayout(body);
  outer->setContentsMargins(20, 20, 20, 20);
  auto* container = new QFrame(body);
  outer->addWidget(container);
  auto* grid = new QGridLayout(container);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(20);
  grid->setVerticalSpacing(20);
  grid->setColumnStretch(1, 1);
  int r = 0;
  for (const auto& [label_text, initial] : rows) {
    auto* label = new QLabel(label_text, container);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    grid->addWidget(label, r, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* entry = new QLineEdit(initial, container);
    entry->setFixedWidth(120);
    grid->addWidget(entry, r, 1, Qt::AlignRight | Qt::AlignVCenter);
    // The position in `entries` is all that later ties a text to its meaning, so rows must be
    // given in the order the parser expects.
    entries.push_back(entry);
    ++r;
  }
  // r now names the empty row after the last entry; giving it the stretch keeps the entries
  // together at the top.
  grid->setRowStretch(r, 1);
  return container;
}

std::vector<std::string> entry_texts(const std::vector<QLineEdit*>& entries) {
  std::vector<std::string> texts;
  for (auto* entry : entries) texts.push_back(entry->text().toStdString());
  return texts;
}

}  // namespace

TerraceParamsDialog::TerraceParamsDialog(QWidget* parent, DesktopServices& services)
    : ModalDialog(parent, u8("Cài đặt thông số San lấp thích ứng"), 500, 350), services_(services) {
  container = entry_grid(body(),
                         {{u8("Bề rộng băng tối thiểu (m):"), "3.0"},
                          {u8("Bề rộng Taluy tối thiểu (m):"), "3.0"},
                          {u8("Góc nghiêng Taluy mục tiêu (độ):"), "60"},
                          {u8("Offset Z hiển thị (m):"), "3.0"}},
                         entries);
}

// result_ is set only when apply() accepts the values, so a dismissed dialog yields an empty
// optional. The value is copied out before the local dialog is destroyed.
std::optional<TerraceParams> TerraceParamsDialog::ask(QWidget* parent, DesktopServices& services) {
  TerraceParamsDialog dialog(parent, services);
  dialog.exec();
  return dialog.result();
}

void TerraceParamsDialog::apply() {
  auto checked = terrace_params_from(entry_texts(entries));
  if (auto* refusal = std::get_if<ValueRefusal>(&checked)) {
    services_.show_warning(this, QString::fromStdString(refusal->title), QString::fromStdString(refusal->text));
    // Returning without accept() leaves the dialog open and result_ untouched, so the user can
    // correct an entry and confirm again.
    return;
  }
  result_ = std::get<TerraceParams>(checked);
  accept();
}

ContourParamsDialog::ContourParamsDialog(QWidget* parent, const QString& def_interval, const QString& def_ratio,
                                         DesktopServices& services)
    : ModalDialog(parent, u8("Cài đặt thông số cắt tầng cố định"), 400, 250), services_(services) {
  // The caller's texts are shown unchecked; a bad prefill is refused only when apply() parses it.
  container = entry_grid(body(), {{u8("Khoảng cách tầng (m):"), def_interval}, {u8("Tỷ lệ băng phẳng (0-1):"), def_ratio}},
                         entries);
}

std::optional<ContourParams> ContourParamsDialog::ask(QWidget* parent, const QString& def_interval,
                                                      const QString& def_ratio, DesktopServices& services) {
  ContourParamsDialog dialog(parent, def_interval, def_ratio, services);
  dialog.exec();
  return dialog.result();
}

void ContourParamsDialog::apply() {
  auto checked = contour_params_from(entry_texts(entries));
  if (auto* refusal = std::get_if<ValueRefusal>(&checked)) {
    services_.show_warning(this, QString::fromStdString(refusal->title), QString::fromStdString(refusal->text));
    return;
  }
  result_ = std::get<ContourParams>(checked);
  accept();
}

}  // namespace lw
