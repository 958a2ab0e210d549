#pragma once
// The side pane's "检索/统计" tab: a search box, the six statistics orders and
// the keyword-highlight box.

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace morvia {

class CSearchDialog : public QWidget
{
    Q_OBJECT

public:
    explicit CSearchDialog(QWidget* parent = nullptr);

    QLineEdit* highlightBox() const { return m_highlight; }
    QLineEdit* searchBox() const { return m_keyword; }

    void onSearch();
    void onStatistics(int order);
    void onHighlight();

signals:
    void searchRequested(const QString& text);
    void statisticsRequested(int order);
    void highlightRequested();

private:
    QLineEdit* m_keyword;
    QPushButton* m_searchButton;
    QComboBox* m_statistics;
    QLineEdit* m_highlight;
    QPushButton* m_highlightButton;
};

} // namespace morvia
