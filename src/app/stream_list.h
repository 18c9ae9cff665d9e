// The list of the open file's streams: a panel docked beside the pages with
// each stream's name, size, kind and state, sorted by any column and
// narrowed by a filter as it is typed; Enter or a double click shows the
// page. One model over the document's pages and one view: with thousands of
// streams there is no widget per row.
#pragma once

#include <QAbstractTableModel>
#include <QDockWidget>
#include <QSortFilterProxyModel>
#include <QString>
#include <cstdint>
#include <vector>

#include "app/document.h"

class QLineEdit;
class QMainWindow;
class QTableView;

namespace quorvent::app {

class PageControl;

// One row per page of the document. The rows are taken from the pages when
// the list is refreshed (the panel shown, pages added or removed) and a
// row's state when its page's mark changes; nothing is asked of the pages
// while the panel is hidden.
class StreamListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Size, Kind, State, ColumnCount };
    // The value a column sorts by (sizes as numbers).
    static constexpr int SortRole = Qt::UserRole;

    StreamListModel(const PageControl& pages, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Every row anew from the pages.
    void refresh();
    // Page `index`'s size, kind and state anew.
    void refreshPage(int index);
    // The page a row stands for now, or -1.
    int pageOf(int row) const;
    int rowOf(int page) const;

    // The texts a row shows, for the panel and its tests.
    static QString KindText(int kind);

private:
    struct Row {
        PageId id = 0;
        QString name;
        qint64 size = 0;
        int kind = 0;
        QString state;
        QString why;  // the state's tooltip
    };
    Row Make(int index) const;

    const PageControl& pages_;
    std::vector<Row> rows_;
};

class StreamList : public QDockWidget {
    Q_OBJECT
public:
    // Docked on the window's right, hidden until asked for.
    static StreamList* Install(QMainWindow* window, PageControl* pages);

    // Shown with the filter focused and its text selected, so what is typed
    // next narrows the list.
    void showFiltered();
    // Shown with the page's row selected (the filter cleared if it hid it).
    void showPage(int index);

    QLineEdit* filterField() const { return filter_; }
    QTableView* view() const { return view_; }
    StreamListModel* model() const { return model_; }
    QSortFilterProxyModel* sorted() const { return proxy_; }
    // The page of the selected row, or -1.
    int selectedPage() const;

signals:
    // Enter or a double click on a row: the window shows that page.
    void pageChosen(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    StreamList(QMainWindow* window, PageControl* pages);
    void Choose(const QModelIndex& index);
    void SelectFirst();
    void Refresh();

    PageControl* pages_;
    StreamListModel* model_;
    QSortFilterProxyModel* proxy_;
    QLineEdit* filter_;
    QTableView* view_;
    bool stale_ = true;
};

}  // namespace quorvent::app
