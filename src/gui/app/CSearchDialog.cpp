/*
 * Builds a side-pane widget with three groups: a keyword search box with its button, a statistics
 * combo box, and a highlight box with its button. It turns what the user does in them into three
 * signals and keeps no state beyond the child widgets. The search button and Enter in the keyword
 * box both emit searchRequested with the box's current text. The highlight button and Enter in the
 * highlight box emit highlightRequested with no text, so a receiver reads highlightBox() itself.
 * Picking a statistics entry emits statisticsRequested with a zero-based order.
 */
#include "gui/app/CSearchDialog.h"

#include "core/pages/SearchPages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvia {

CSearchDialog::CSearchDialog(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);

    auto* searchGroup = new QGroupBox(QStringLiteral("资料检索"), this);
    auto* searchLayout = new QVBoxLayout(searchGroup);
    m_keyword = new QLineEdit(searchGroup);
    m_keyword->setObjectName(QStringLiteral("searchBox"));
    m_keyword->setPlaceholderText(QStringLiteral("输入关键词，如 TITLE:标题"));
    m_searchButton = new QPushButton(QStringLiteral("查询(&S)"), searchGroup);
    m_searchButton->setIcon(QIcon(QStringLiteral(":/res/icons/find.png")));
    auto* hint = new QLabel(
        QStringLiteral("<small>TITLE: 只查标题，KEYWORD: 查关键字，FILE: 查附件名（前缀须大写）</small>"), searchGroup);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: gray"));
    searchLayout->addWidget(m_keyword);
    searchLayout->addWidget(m_searchButton);
    searchLayout->addWidget(hint);
    layout->addWidget(searchGroup);

    auto* statsGroup = new QGroupBox(QStringLiteral("统计条件"), this);
    auto* statsLayout = new QVBoxLayout(statsGroup);
    m_statistics = new QComboBox(statsGroup);
    // The first entry is only a prompt, so combo index i stands for statistics order i - 1. Index
    // 1 is order 0, the first label of SearchPages::kStatisticsLabels.
    m_statistics->addItem(QStringLiteral("请选择统计方式..."));
    for (const char* label : SearchPages::kStatisticsLabels)
        m_statistics->addItem(QIcon(QStringLiteral(":/res/icons/stats.png")), QString::fromUtf8(label));
    statsLayout->addWidget(m_statistics);
    layout->addWidget(statsGroup);

    auto* highlightGroup = new QGroupBox(QStringLiteral("关键字高亮"), this);
    auto* highlightLayout = new QHBoxLayout(highlightGroup);
    m_highlight = new QLineEdit(highlightGroup);
    m_highlightButton = new QPushButton(QStringLiteral("高亮"), highlightGroup);
    m_highlightButton->setIcon(QIcon(QStringLiteral(":/res/icons/highlight.png")));
    // Stretch factor 1 gives the line edit all the spare width, and the button keeps its natural
    // size.
    highlightLayout->addWidget(m_highlight, 1);
    highlightLayout->addWidget(m_highlightButton);
    layout->addWidget(highlightGroup);
    layout->addStretch(1);

    connect(m_searchButton, &QPushButton::clicked, this, &CSearchDialog::onSearch);
    connect(m_keyword, &QLineEdit::returnPressed, this, &CSearchDialog::onSearch);
    // QComboBox::activated fires only on a user choice, and it fires even when the same entry is
    // chosen again, so repeating one order re-runs it. Index 0, the prompt, emits nothing.
    connect(m_statistics, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index > 0)
            onStatistics(index - 1);
    });
    connect(m_highlightButton, &QPushButton::clicked, this, &CSearchDialog::onHighlight);
    connect(m_highlight, &QLineEdit::returnPressed, this, &CSearchDialog::onHighlight);
}

void CSearchDialog::onSearch()
{
    emit searchRequested(m_keyword->text());
}

void CSearchDialog::onStatistics(int order)
{
    emit statisticsRequested(order);
}

void CSearchDialog::onHighlight()
{
    emit highlightRequested();
}

} // namespace morvia
