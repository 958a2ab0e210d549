#pragma once
// 设置: what otherwise lives only in the settings file (tips, colours, page
// zoom, the default folder for cabinets, automatic backups, the update
// page and its key). Reads the settings when made; accept() writes them to
// the same file `morvia serve` reads.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace morvia {

class QtSettings;

class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    PreferencesDialog(QtSettings& settings, QWidget* parent = nullptr);

    void accept() override;

    QCheckBox* tips() const { return m_tips; }
    QComboBox* colours() const { return m_colours; }
    QSpinBox* zoom() const { return m_zoom; }
    QLineEdit* cabinetFolder() const { return m_cabinetFolder; }
    QCheckBox* backups() const { return m_backups; }
    QLineEdit* backupFolder() const { return m_backupFolder; }
    QLineEdit* releasePage() const { return m_releasePage; }
    QLineEdit* fileArea() const { return m_fileArea; }
    QLineEdit* publicKey() const { return m_publicKey; }

private:
    QtSettings& m_settings;
    QCheckBox* m_tips;
    QComboBox* m_colours;
    QSpinBox* m_zoom;
    QLineEdit* m_cabinetFolder;
    QCheckBox* m_backups;
    QLineEdit* m_backupFolder;
    QLineEdit* m_releasePage;
    QLineEdit* m_fileArea;
    QLineEdit* m_publicKey;
};

} // namespace morvia
