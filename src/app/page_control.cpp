#include "app/page_control.h"

#include <QTextDocument>
#include <algorithm>

#include "app/Unit1.h"

namespace quorvent::app {

void PageTabBar::endBulk() {
    bulk_ = false;
    for (int i = 0; i < count(); ++i)
        if (concealed(i)) setTabVisible(i, true);
    concealed_.assign(static_cast<std::size_t>(count()), false);
}

void PageTabBar::tabInserted(int index) {
    const bool conceal = bulk_ && index != currentIndex();
    if (index >= 0 && static_cast<std::size_t>(index) <= concealed_.size())
        concealed_.insert(concealed_.begin() + index, conceal);
    if (conceal) setTabVisible(index, false);
    QTabBar::tabInserted(index);
}

void PageTabBar::tabRemoved(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < concealed_.size())
        concealed_.erase(concealed_.begin() + index);
    QTabBar::tabRemoved(index);
}

bool PageTabBar::concealed(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < concealed_.size() &&
           concealed_[static_cast<std::size_t>(index)];
}

PageControl::PageControl(QWidget* parent) : QTabWidget(parent), bar_(new PageTabBar(this)) {
    // As QTabWidget sets up its own strip.
    bar_->setObjectName(QStringLiteral("qt_tabwidget_tabbar"));
    bar_->setDrawBase(false);
    setTabBar(bar_);
}

bool PageControl::pageModified(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= pages_.size()) return false;
    const auto i = static_cast<std::size_t>(index);
    if (!marked_[i] || !pages_[i]) return false;
    const bool modified = pages_[i]->isModified();
    if (!modified) marked_[i] = false;
    return modified;
}

void PageControl::tabInserted(int index) {
    auto* page = qobject_cast<TMemo*>(widget(index));
    if (index >= 0 && static_cast<std::size_t>(index) <= pages_.size()) {
        pages_.insert(pages_.begin() + index, page);
        marked_.insert(marked_.begin() + index, true);
    }
    if (page) {
        QTextDocument* document = page->document();
        connect(document, &QTextDocument::contentsChanged, this, [this, page] { mark(page); });
        connect(document, &QTextDocument::modificationChanged, this, [this, page] { mark(page); });
    }
    QTabWidget::tabInserted(index);
}

void PageControl::tabRemoved(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < pages_.size()) {
        pages_.erase(pages_.begin() + index);
        marked_.erase(marked_.begin() + index);
    }
    QTabWidget::tabRemoved(index);
}

void PageControl::mark(const TMemo* page) {
    const auto found = std::find(pages_.begin(), pages_.end(), page);
    if (found != pages_.end()) marked_[static_cast<std::size_t>(found - pages_.begin())] = true;
}

TabStripBatch::TabStripBatch(const PageControl& control) : bar_(control.pageTabBar()) {
    bar_->beginBulk();
    if (!bar_->isVisible()) return;
    hidden_ = true;
    hadFocus_ = bar_->window()->focusWidget() == bar_;
    if (hadFocus_) bar_->clearFocus();
    bar_->hide();
}

TabStripBatch::~TabStripBatch() {
    bar_->endBulk();
    if (!hidden_) return;
    bar_->show();
    if (hadFocus_) bar_->setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvent::app
