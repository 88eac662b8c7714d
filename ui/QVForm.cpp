/*
 * Builds a window with a fixed place, size and design font, which FormCreate replaces with the
 * application's font. From then on a flag makes the event handler set that font again whenever it
 * may have changed. Messages go to a replaceable presenter with this window as their owner.
 */
#include "ui/QVForm.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>

#include "ui/StandardErrorBox.h"

namespace qvtl {

TQVForm::TQVForm(QWidget* parent) : QWidget(parent, Qt::Window), presenter_(MakeQMessageBoxPresenter()) {
  setWindowTitle(QStringLiteral("QVForm"));
  move(231, 113);
  resize(544, 368);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setFont(DesignFont());
}

QFont TQVForm::DesktopFont() { return QApplication::font(); }

QFont TQVForm::DesignFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  return font;
}

void TQVForm::FormCreate() { SwitchToDesktopFont(); }

void TQVForm::SwitchToDesktopFont() {
  followsDesktopFont_ = true;
  setFont(DesktopFont());
}

bool TQVForm::event(QEvent* event) {
  const bool desktopFontMayHaveChanged =
      event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::ThemeChange;
  // Until SwitchToDesktopFont has run, a theme change leaves the design font in place.
  if (desktopFontMayHaveChanged && followsDesktopFont_) setFont(DesktopFont());
  return QWidget::event(event);
}

void TQVForm::ShowError(const QString& text) { ShowMessage(text, QMessageBox::Critical); }

void TQVForm::ShowInfo(const QString& text) { ShowMessage(text, QMessageBox::Information); }

// The presenter must not be null, since ShowMessage calls it unchecked.
void TQVForm::SetMessagePresenter(std::shared_ptr<MessagePresenter> presenter) {
  presenter_ = std::move(presenter);
}

void TQVForm::ShowMessage(const QString& text, QMessageBox::Icon icon) {
  presenter_->Present({ApplicationTitle(), text, icon, this});
}

}  // namespace qvtl
