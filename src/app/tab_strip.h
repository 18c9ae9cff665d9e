// The pages' tab strip: one row of captions, drawn for the tabs in view
// alone, with no object per tab. Qt's tab bar lays every tab out again on
// each insert (it looks for the tab under the mouse), which made opening
// thousands of streams grow with the square of their number; here a new
// tab costs its caption's width, measured once, and a place in a few
// arrays.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class QToolButton;

namespace quorvent::app {

class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent);

    int count() const { return static_cast<int>(texts_.size()); }
    int currentIndex() const { return current_; }
    // Shows the tab and reports it (currentChanged) when it is another.
    void setCurrentIndex(int index);
    // Appends a tab; the first one becomes the current tab.
    int addTab(const QString& text);
    // The tab after it becomes current (or the one before, at the end).
    void removeTab(int index);
    QString tabText(int index) const;
    void setTabText(int index, const QString& text);
    QString tabToolTip(int index) const;
    void setTabToolTip(int index, const QString& tip);
    // The tab's place in the strip's coordinates, scrolled; empty for none.
    QRect tabRect(int index) const;
    int tabAt(const QPoint& position) const;
    // The tabs need more room than the strip has.
    bool overflows() const;

    // The dot of unsaved changes, drawn in room every tab keeps for it.
    bool marked(int index) const;
    void setMarked(int index, bool marked);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int Width(int index) const;
    // Where each tab starts, made again only after a tab came, went or
    // changed its width.
    void Place() const;
    int Room() const;
    void ScrollTo(int index);
    void ScrollBy(int pixels);
    void ShowArrows();
    int TabHeight() const;
    void SayCurrent();

    std::vector<QString> texts_;
    // Few tabs have a tooltip: most hold a null string.
    std::vector<QString> tips_;
    mutable std::vector<int> widths_;  // -1 until measured
    std::vector<bool> marked_;
    mutable std::vector<int> starts_;  // one more than the tabs: the end
    mutable bool placed_ = false;
    mutable int height_ = 0;
    int current_ = -1;
    int offset_ = 0;  // pixels scrolled
    QToolButton* left_;
    QToolButton* right_;
};

}  // namespace quorvent::app
