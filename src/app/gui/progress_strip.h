#pragma once

#include <QString>
#include <QWidget>

namespace vt {

// Picture99: the progress strip along the bottom edge of the main window.
class ProgressStrip : public QWidget {
  public:
    explicit ProgressStrip(QWidget* parent);
    void Show(const QString& text, double fraction);
    void Clear();
    QString text() const { return text_; }
    double fraction() const { return fraction_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    double fraction_ = 0;
};

}  // namespace vt
