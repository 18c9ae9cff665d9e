#include "app/tab_strip.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

namespace quorvent::app {

namespace {

constexpr int kMarkSize = 6;
// The room kept on every tab's left for the mark.
constexpr int kMarkRoom = 12;

}  // namespace

TabStrip::TabStrip(QWidget* parent) : QWidget(parent), left_(new QToolButton(this)), right_(new QToolButton(this)) {
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QToolButton* arrow : {left_, right_}) {
        arrow->setAutoRepeat(true);
        arrow->setAutoRaise(true);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->hide();
    }
    left_->setArrowType(Qt::LeftArrow);
    right_->setArrowType(Qt::RightArrow);
    connect(left_, &QToolButton::clicked, this, [this] { ScrollBy(-std::max(Room() / 3, 1)); });
    connect(right_, &QToolButton::clicked, this, [this] { ScrollBy(std::max(Room() / 3, 1)); });
}

void TabStrip::setCurrentIndex(int index) {
    if (index < 0 || index >= count() || index == current_) return;
    current_ = index;
    ScrollTo(index);
    update();
    SayCurrent();
    emit currentChanged(index);
}

int TabStrip::addTab(const QString& text) {
    texts_.push_back(text);
    tips_.emplace_back();
    widths_.push_back(-1);
    marked_.push_back(false);
    // The starts made so far still hold: the new tab's waits until asked for.
    if (placed_) placed_ = false;
    const int index = count() - 1;
    if (current_ < 0) setCurrentIndex(index);
    if (isVisible()) update();
    return index;
}

void TabStrip::removeTab(int index) {
    if (index < 0 || index >= count()) return;
    const auto at = static_cast<std::ptrdiff_t>(index);
    texts_.erase(texts_.begin() + at);
    tips_.erase(tips_.begin() + at);
    widths_.erase(widths_.begin() + at);
    marked_.erase(marked_.begin() + at);
    placed_ = false;
    update();
    if (index < current_) {
        // The same tab, one place further left.
        --current_;
        emit currentChanged(current_);
    } else if (index == current_) {
        current_ = -1;
        if (count() == 0) {
            SayCurrent();
            emit currentChanged(-1);
        } else
            setCurrentIndex(std::min(index, count() - 1));
    }
}

// The strip draws its tabs itself, so it has no tab objects for a screen
// reader to walk: its own name says which page is on view.
void TabStrip::SayCurrent() {
    setAccessibleName(current_ < 0 ? QStringLiteral("ページ") : QStringLiteral("ページ: %1").arg(tabText(current_)));
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

QString TabStrip::tabText(int index) const {
    return index >= 0 && index < count() ? texts_[static_cast<std::size_t>(index)] : QString();
}

void TabStrip::setTabText(int index, const QString& text) {
    if (index < 0 || index >= count() || texts_[static_cast<std::size_t>(index)] == text) return;
    texts_[static_cast<std::size_t>(index)] = text;
    widths_[static_cast<std::size_t>(index)] = -1;
    placed_ = false;
    update();
    if (index == current_) SayCurrent();
}

QString TabStrip::tabToolTip(int index) const {
    return index >= 0 && index < count() ? tips_[static_cast<std::size_t>(index)] : QString();
}

void TabStrip::setTabToolTip(int index, const QString& tip) {
    if (index >= 0 && index < count()) tips_[static_cast<std::size_t>(index)] = tip;
}

int TabStrip::TabHeight() const {
    if (height_ > 0) return height_;
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = QTabBar::RoundedNorth;
    const QSize content(0, fontMetrics().height() + style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this));
    height_ = style()->sizeFromContents(QStyle::CT_TabBarTab, &option, content, this).height();
    return height_;
}

int TabStrip::Width(int index) const {
    int& width = widths_[static_cast<std::size_t>(index)];
    if (width >= 0) return width;
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = QTabBar::RoundedNorth;
    const QString& text = texts_[static_cast<std::size_t>(index)];
    const int textWidth = fontMetrics().size(Qt::TextShowMnemonic, text).width();
    const QSize content(textWidth + style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this), TabHeight());
    width = style()->sizeFromContents(QStyle::CT_TabBarTab, &option, content, this).width() + kMarkRoom;
    return width;
}

void TabStrip::Place() const {
    if (placed_) return;
    starts_.resize(texts_.size() + 1);
    int x = 0;
    for (int i = 0; i < count(); ++i) {
        starts_[static_cast<std::size_t>(i)] = x;
        x += Width(i);
    }
    starts_.back() = x;
    placed_ = true;
}

bool TabStrip::overflows() const {
    Place();
    return starts_.back() > width();
}

int TabStrip::Room() const {
    return overflows() ? std::max(0, width() - left_->sizeHint().width() - right_->sizeHint().width()) : width();
}

QRect TabStrip::tabRect(int index) const {
    if (index < 0 || index >= count()) return {};
    Place();
    const int start = starts_[static_cast<std::size_t>(index)] - offset_;
    return {start, 0, Width(index), TabHeight()};
}

int TabStrip::tabAt(const QPoint& position) const {
    if (position.y() < 0 || position.y() >= TabHeight() || position.x() < 0 || position.x() >= Room()) return -1;
    Place();
    const int x = position.x() + offset_;
    const auto after = std::upper_bound(starts_.begin(), starts_.end() - 1, x);
    const int index = static_cast<int>(after - starts_.begin()) - 1;
    return index >= 0 && index < count() && x < starts_[static_cast<std::size_t>(index) + 1] ? index : -1;
}

bool TabStrip::marked(int index) const {
    return index >= 0 && index < count() && marked_[static_cast<std::size_t>(index)];
}

void TabStrip::setMarked(int index, bool marked) {
    if (index < 0 || index >= count()) return;
    marked_[static_cast<std::size_t>(index)] = marked;
    if (isVisible()) update(tabRect(index));
}

QSize TabStrip::sizeHint() const { return {TabHeight() * 4, TabHeight()}; }

QSize TabStrip::minimumSizeHint() const { return {TabHeight() * 2, TabHeight()}; }

void TabStrip::ScrollTo(int index) {
    if (index < 0 || index >= count()) return;
    Place();
    const int room = Room();
    const int start = starts_[static_cast<std::size_t>(index)];
    const int end = starts_[static_cast<std::size_t>(index) + 1];
    int offset = offset_;
    if (start < offset) offset = start;
    if (end > offset + room) offset = end - room;
    if (start < offset) offset = start;  // a tab wider than the room shows its start
    ScrollBy(offset - offset_);
}

void TabStrip::ScrollBy(int pixels) {
    Place();
    const int most = std::max(0, starts_.back() - Room());
    const int offset = std::clamp(offset_ + pixels, 0, most);
    if (offset != offset_) {
        offset_ = offset;
        update();
    }
    ShowArrows();
}

void TabStrip::ShowArrows() {
    const bool show = overflows();
    const QSize arrow = left_->sizeHint();
    const int h = TabHeight();
    left_->setGeometry(width() - 2 * arrow.width(), 0, arrow.width(), h);
    right_->setGeometry(width() - arrow.width(), 0, arrow.width(), h);
    left_->setVisible(show);
    right_->setVisible(show);
    left_->setEnabled(offset_ > 0);
    right_->setEnabled(offset_ < starts_.back() - Room());
}

void TabStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ScrollBy(0);
    ScrollTo(current_);
}

// Only the tabs in view are drawn, each as the style draws a tab.
void TabStrip::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    Place();
    const int room = Room();
    painter.setClipRect(QRect(0, 0, room, height()) & event->rect());
    const int first = std::max(0, tabAt(QPoint(std::max(event->rect().left(), 0), 0)));
    for (int i = first; i < count(); ++i) {
        const QRect rect = tabRect(i);
        if (rect.left() >= room || rect.left() > event->rect().right()) break;
        QStyleOptionTab option;
        option.initFrom(this);
        option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        option.rect = rect;
        option.shape = QTabBar::RoundedNorth;
        option.text = texts_[static_cast<std::size_t>(i)];
        option.row = 0;
        if (count() == 1)
            option.position = QStyleOptionTab::OnlyOneTab;
        else if (i == 0)
            option.position = QStyleOptionTab::Beginning;
        else if (i == count() - 1)
            option.position = QStyleOptionTab::End;
        else
            option.position = QStyleOptionTab::Middle;
        if (i == current_) {
            option.state |= QStyle::State_Selected;
            if (hasFocus()) option.state |= QStyle::State_HasFocus;
        }
        if (i == current_ - 1)
            option.selectedPosition = QStyleOptionTab::NextIsSelected;
        else if (i == current_ + 1)
            option.selectedPosition = QStyleOptionTab::PreviousIsSelected;
        if (underMouse() && rect.contains(mapFromGlobal(QCursor::pos()))) option.state |= QStyle::State_MouseOver;
        style()->drawControl(QStyle::CE_TabBarTab, &option, &painter, this);
        if (i == current_ && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect.adjusted(3, 3, -3, -3);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
        if (marked_[static_cast<std::size_t>(i)]) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xd0, 0x50, 0x10));
            const QPointF centre(rect.left() + kMarkRoom * 0.5 + 3, rect.center().y() + 0.5);
            painter.drawEllipse(centre, kMarkSize * 0.5, kMarkSize * 0.5);
            painter.restore();
        }
    }
}

void TabStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int index = tabAt(event->position().toPoint());
    if (index >= 0) setCurrentIndex(index);
}

void TabStrip::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const int steps = (delta.y() != 0 ? delta.y() : delta.x()) / 120;
    if (steps == 0 || count() == 0) return;
    setCurrentIndex(std::clamp(current_ - steps, 0, count() - 1));
}

void TabStrip::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & ~Qt::KeypadModifier) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        setCurrentIndex(current_ - 1);
        return;
    case Qt::Key_Right:
        setCurrentIndex(current_ + 1);
        return;
    case Qt::Key_Home:
        setCurrentIndex(0);
        return;
    case Qt::Key_End:
        setCurrentIndex(count() - 1);
        return;
    default:
        event->ignore();
    }
}

bool TabStrip::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = tabAt(help->pos());
        const QString tip = tabToolTip(index);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this, tabRect(index));
        }
        return true;
    }
    case QEvent::FontChange:
    case QEvent::StyleChange:
        std::fill(widths_.begin(), widths_.end(), -1);
        height_ = 0;
        placed_ = false;
        updateGeometry();
        break;
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

}  // namespace quorvent::app
