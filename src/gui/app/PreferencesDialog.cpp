/*
 * Builds the 设置 dialog from three groups and writes them back on accept. The 使用 group reads and
 * writes keys under setting/ straight through the QSettings object. The backup and update groups
 * go through QtSettings::value and setValue with section and name pairs. Both ways reach the same
 * QSettings object, so all of them share one file. Each folder field gets its browse button from
 * withFolderButton.
 */
#include "gui/app/PreferencesDialog.h"

#include "core/backup/CabinetBackup.h"
#include "core/transfer/UpdateCheck.h"
#include "gui/app/QtSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

namespace morvia {

namespace {

// A line edit with a 浏览... button that picks a folder.
QWidget* withFolderButton(QLineEdit* edit, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The edit takes all the stretch (factor 1), so the button keeps its own size.
    layout->addWidget(edit, 1);
    auto* browse = new QPushButton(QStringLiteral("浏览..."), row);
    layout->addWidget(browse);
    // The connection's context is the row, so it ends with the row. The picker opens at the folder
    // typed so far. A cancelled picker returns an empty string, and the text stays as it was.
    QObject::connect(browse, &QPushButton::clicked, row, [edit, parent] {
        const QString folder = QFileDialog::getExistingDirectory(parent, QString(), edit->text());
        if (!folder.isEmpty())
            edit->setText(folder);
    });
    return row;
}

} // namespace

PreferencesDialog::PreferencesDialog(QtSettings& settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setWindowTitle(QStringLiteral("设置"));
    QSettings& s = settings.qsettings();

    auto* look = new QGroupBox(QStringLiteral("使用"), this);
    auto* lookForm = new QFormLayout(look);
    m_tips = new QCheckBox(QStringLiteral("显示人性化提示"), look);
    // When AutoHelp is unset it counts as 1, so tips are on. Any nonzero stored number counts as
    // on.
    m_tips->setChecked(s.value(QStringLiteral("setting/AutoHelp"), 1).toInt() != 0);
    lookForm->addRow(m_tips);
    m_colours = new QComboBox(look);
    m_colours->addItem(QStringLiteral("跟随系统"), QString());
    m_colours->addItem(QStringLiteral("浅色"), QStringLiteral("light"));
    m_colours->addItem(QStringLiteral("深色"), QStringLiteral("dark"));
    // Each item's data is the stored scheme string, with an empty string for following the system.
    // findData gives -1 for a value no item has, and qMax turns that into 0, the 跟随系统 entry.
    m_colours->setCurrentIndex(qMax(0, m_colours->findData(s.value(QStringLiteral("setting/ColorScheme")).toString())));
    lookForm->addRow(QStringLiteral("外观（重新启动后生效）："), m_colours);
    m_zoom = new QSpinBox(look);
    // Values from 25% to 500%, in steps of 10. A stored zoom outside this range is clamped by the
    // spin box.
    m_zoom->setRange(25, 500);
    m_zoom->setSingleStep(10);
    m_zoom->setSuffix(QStringLiteral("%"));
    m_zoom->setValue(s.value(QStringLiteral("setting/PageZoom"), 100).toInt());
    lookForm->addRow(QStringLiteral("页面缩放："), m_zoom);
    m_cabinetFolder = new QLineEdit(s.value(QStringLiteral("setting/CabinetFolder")).toString(), look);
    // An empty field shows the home folder as its hint.
    m_cabinetFolder->setPlaceholderText(QDir::homePath());
    lookForm->addRow(QStringLiteral("资料柜默认文件夹："), withFolderButton(m_cabinetFolder, this));

    auto* backup = new QGroupBox(QStringLiteral("自动备份"), this);
    auto* backupForm = new QFormLayout(backup);
    m_backups = new QCheckBox(QStringLiteral("打开资料柜时和大的改动之前自动备份"), backup);
    // Backups are on unless the stored value is exactly "0". An unset value reads as "", so it
    // counts as on.
    m_backups->setChecked(settings.value(kBackupSection, kBackupEnabledName) != "0");
    backupForm->addRow(m_backups);
    m_backupFolder = new QLineEdit(QString::fromStdString(settings.value(kBackupSection, kBackupFolderName)), backup);
    m_backupFolder->setPlaceholderText(QStringLiteral("默认：~/.local/share/morvia/backups"));
    backupForm->addRow(QStringLiteral("备份文件夹："), withFolderButton(m_backupFolder, this));

    auto* update = new QGroupBox(QStringLiteral("软件更新"), this);
    auto* updateForm = new QFormLayout(update);
    m_releasePage = new QLineEdit(QString::fromStdString(settings.value("update", "ReleasePage")), update);
    m_fileArea = new QLineEdit(QString::fromStdString(settings.value("update", "FileArea")), update);
    m_publicKey = new QLineEdit(QString::fromStdString(settings.value("update", "PublicKey")), update);
    // Empty means the key built into the program: shown as the hint.
    if (settings.value("update", "PublicKey").empty())
        m_publicKey->setPlaceholderText(QStringLiteral("默认：")
                                        + QString::fromStdString(UpdateSettings::read(settings).publicKey));
    updateForm->addRow(QStringLiteral("更新页面："), m_releasePage);
    updateForm->addRow(QStringLiteral("文件位置："), m_fileArea);
    updateForm->addRow(QStringLiteral("签名公钥："), m_publicKey);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(look);
    layout->addWidget(backup);
    layout->addWidget(update);
    layout->addWidget(buttons);
    setMinimumWidth(520);
}

void PreferencesDialog::accept()
{
    // A key that the update check would refuse is said now, not at the next check.
    const QString key = m_publicKey->text().trimmed();
    // Built once. It needs exactly 64 hex digits, with no other characters. An empty key skips the
    // check and means the built-in one.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!key.isEmpty() && !hex.match(key).hasMatch()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("签名公钥应为64位十六进制数字。"));
        m_publicKey->setFocus();
        // Returning before QDialog::accept keeps the dialog open and writes nothing.
        return;
    }
    QSettings& s = m_settings.qsettings();
    // Written as the integer 1 or 0, which the constructor reads back with toInt.
    s.setValue(QStringLiteral("setting/AutoHelp"), m_tips->isChecked() ? 1 : 0);
    s.setValue(QStringLiteral("setting/ColorScheme"), m_colours->currentData().toString());
    s.setValue(QStringLiteral("setting/PageZoom"), m_zoom->value());
    // Folder, address and key fields are all stored trimmed. An empty one is stored empty, so its
    // default applies again.
    s.setValue(QStringLiteral("setting/CabinetFolder"), m_cabinetFolder->text().trimmed());
    // Stored as the strings "1" and "0", to match the comparison with "0" in the constructor.
    m_settings.setValue(kBackupSection, kBackupEnabledName, m_backups->isChecked() ? "1" : "0");
    m_settings.setValue(kBackupSection, kBackupFolderName, m_backupFolder->text().trimmed().toStdString());
    m_settings.setValue("update", "ReleasePage", m_releasePage->text().trimmed().toStdString());
    m_settings.setValue("update", "FileArea", m_fileArea->text().trimmed().toStdString());
    m_settings.setValue("update", "PublicKey", key.toStdString());
    // Written now: `morvia serve` reads the same file.
    s.sync();
    // The dialog closes as Accepted only after every value has been written.
    QDialog::accept();
}

} // namespace morvia
