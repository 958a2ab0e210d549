#pragma once
// The new-item and properties dialog: title, category, page template, author
// and keywords of a node.

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace morvia {

class CAddFileDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAddFileDlg(QWidget* parent = nullptr);

    // Set before exec(); read after it returned Accepted.
    QString caption = QStringLiteral("新建资料");
    QString groupTitle = QStringLiteral("资料信息");
    QString nameLabel = QStringLiteral("资料名");
    QString title;
    QString author;
    QString keywords;
    int category = 0;
    int templateId = 0;

    int exec() override;

    // For tests: the controls.
    QLineEdit* titleEdit() const { return m_title; }
    QComboBox* templateBox() const { return m_template; }
    // Fills the controls from the fields (done by exec()).
    void loadFields();

    void accept() override;

private:
    QGroupBox* m_group;
    QLabel* m_nameLabel;
    QLineEdit* m_title;
    QComboBox* m_category;
    QComboBox* m_template;
    QComboBox* m_author;
    QLineEdit* m_keywords;
};

} // namespace morvia
