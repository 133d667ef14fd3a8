/*
 * Opens the per-user settings at a form's group and copies the values of the form's listed
 * controls into it and back again. StoreControls and RestoreControls walk the same list of keys
 * and controls and choose the value by the control's type. A control of none of the handled types
 * is skipped by both. When restoring, each stored value is checked against the control before it
 * is set.
 */
#include "testprog/ui/FormStorage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>

namespace cronal::tst {

std::unique_ptr<QSettings> OpenFormStorage(const QString& formName) {
    // The organisation and application names fix where the storage lives. beginGroup makes every
    // later key relative to formName, so two forms may use the same key.
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "cronal", "CronalTst");
    settings->beginGroup(formName);
    return settings;
}

void StoreControls(QSettings& settings, const TStoredControls& controls) {
    for (const auto& [key, control] : controls) {
        // Radio buttons and check boxes fall under QAbstractButton, and date and time edits fall
        // under QDateTimeEdit.
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            settings.setValue(key, edit->text());
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // A combo box keeps its index, not its text, so if the list is reordered a different
            // item is restored.
            settings.setValue(key, combo->currentIndex());
        } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            settings.setValue(key, spin->value());
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            settings.setValue(key, button->isChecked());
        } else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(control)) {
            settings.setValue(key, dateTime->dateTime());
        }
    }
}

void RestoreControls(QSettings& settings, const TStoredControls& controls) {
    for (const auto& [key, control] : controls) {
        QVariant value = settings.value(key);
        // A key never written gives an invalid QVariant, and the control keeps its current value.
        if (!value.isValid()) continue;
        bool ok = false;
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            QString text = value.toString();
            // A stored text longer than the edit's maxLength is dropped whole, not cut.
            if (edit->maxLength() >= text.size()) edit->setText(text);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            int index = value.toInt(&ok);
            // A non-number fails toInt. An index past the item count (for example 5 when there are
            // 3 items) is ignored.
            if (ok && index >= 0 && index < combo->count()) combo->setCurrentIndex(index);
        } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            int number = value.toInt(&ok);
            if (ok && number >= spin->minimum() && number <= spin->maximum()) spin->setValue(number);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            if (value.canConvert<bool>()) button->setChecked(value.toBool());
        } else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(control)) {
            QDateTime stored = value.toDateTime();
            // A stored value that does not convert gives an invalid QDateTime and is skipped.
            if (stored.isValid()) dateTime->setDateTime(stored);
        }
    }
}

}  // namespace cronal::tst
