/*
 * A node dialog that works through public fields: the caller sets the values and the wording,
 * exec() copies them into the controls, and accept() copies the controls back before closing. A
 * rejected dialog leaves the caller's values as they were set. Category and template are indexes
 * into fixed lists of three and four entries.
 */
#include "gui/tree/CAddFileDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace morvia {

CAddFileDlg::CAddFileDlg(QWidget* parent)
    : QDialog(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_group = new QGroupBox(this);
    auto* grid = new QGridLayout(m_group);
    m_nameLabel = new QLabel(m_group);
    m_title = new QLineEdit(m_group);
    m_category = new QComboBox(m_group);
    m_category->addItems({QStringLiteral("原创"), QStringLiteral("转载"), QStringLiteral("笔记")});
    m_template = new QComboBox(m_group);
    m_template->addItems(
        {QStringLiteral("无"), QStringLiteral("系统默认"), QStringLiteral("紫罗兰"), QStringLiteral("幸福时刻")});
    m_author = new QComboBox(m_group);
    // The author box is editable and starts with an empty list, so its text is whatever was typed
    // or set.
    m_author->setEditable(true);
    m_keywords = new QLineEdit(m_group);
    grid->addWidget(m_nameLabel, 0, 0);
    grid->addWidget(m_title, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("类  别"), m_group), 1, 0);
    grid->addWidget(m_category, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("模  板"), m_group), 1, 2);
    grid->addWidget(m_template, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("作  者"), m_group), 2, 0);
    grid->addWidget(m_author, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("关键字"), m_group), 3, 0);
    grid->addWidget(m_keywords, 3, 1, 1, 3);
    // Columns 1 and 3 hold the fields and share the extra width, so the label columns stay narrow.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addWidget(m_group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAddFileDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(460);
}

void CAddFileDlg::loadFields()
{
    // Stored values outside a list are clamped to it: a category of 7 shows the last entry, index
    // 2, and a negative one shows the first.
    m_category->setCurrentIndex(qBound(0, category, m_category->count() - 1));
    m_template->setCurrentIndex(qBound(0, templateId, m_template->count() - 1));
    m_keywords->setText(keywords);
    m_title->setText(title);
    m_author->setEditText(author);
    m_group->setTitle(groupTitle);
    m_nameLabel->setText(nameLabel);
    setWindowTitle(caption);
}

int CAddFileDlg::exec()
{
    loadFields();
    m_title->setFocus();
    return QDialog::exec();
}

void CAddFileDlg::accept()
{
    keywords = m_keywords->text();
    title = m_title->text();
    // Author comes from the edit text, so a typed name counts even though it is not in the list.
    author = m_author->currentText();
    category = m_category->currentIndex();
    templateId = m_template->currentIndex();
    QDialog::accept();
}

} // namespace morvia
