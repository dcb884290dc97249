/*
 * Builds a scrolling settings form and moves values between its controls and the settings manager.
 * load_values copies from the manager to the controls, save_settings goes the other way, and
 * restore_defaults saves a default AppSettings and then reloads the form. Edits live only in the
 * controls until they are saved. The secret fields are all handled through credentials_, a table
 * of names and widgets that has to be filled before load_values runs.
 */
#include "app/ui/pages/settings_page.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/config/settings.h"
#include "app/core/text_utils.h"
#include "app/ui/widgets/page_header.h"

namespace tz {

namespace {

// Returns the frame for the caller to place, and passes back through `layout_out` the layout
// inside it, where the section's rows go. The frame owns that layout, and the title is already its
// first entry.
QFrame* card(QWidget* parent, int spacing, const QString& section_title, QVBoxLayout** layout_out) {
    auto* frame = new QFrame(parent);
    frame->setProperty("class", "card");
    auto* layout = new QVBoxLayout(frame);
    layout->setSpacing(spacing);
    auto* title = plain_label(section_title, frame);
    title->setProperty("class", "sectionTitle");
    layout->addWidget(title);
    *layout_out = layout;
    return frame;
}

// Wrapping lets a long paragraph follow the page width and not force the form wider.
QLabel* note(const QString& text, QWidget* parent) {
    auto* label = plain_label(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #8b949e; font-size: 11px;"));
    return label;
}

// A label (stretch 2) and its control.
void add_row(QVBoxLayout* layout, const QString& label_text, QWidget* control, int control_stretch) {
    // The stretches share out the row's width: with a control stretch of 1 the label gets about
    // two thirds, with 3 about two fifths.
    auto* row = new QHBoxLayout();
    row->addWidget(plain_label(label_text), 2);
    row->addWidget(control, control_stretch);
    // Joining the card's layout makes the card's frame the parent of both widgets, so the label,
    // created without a parent, is freed with it.
    layout->addLayout(row);
}

// The box itself enforces the range, for typed and for loaded values, and rounds to two decimals:
// 3.14159 becomes 3.14.
QDoubleSpinBox* seconds_box(double minimum, double maximum, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setSingleStep(1.0);
    box->setDecimals(2);
    return box;
}

// Password echo hides the characters on screen only; text() still returns the real value, which
// save_settings reads.
QLineEdit* secret_field(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    return field;
}

// Shared by save_settings and restore_defaults, so both report a failed write alike.
const QString SAVE_ERROR_TITLE = QStringLiteral("Save Error");
const QString SAVE_ERROR_TEXT = QStringLiteral("Failed to write settings to disk.");

}  // namespace

// Without a manager the page uses the process-wide one, so settings_ is never null afterwards.
SettingsPage::SettingsPage(QWidget* parent, SettingsManager* settings, UiSeams seams)
    : QWidget(parent), settings_(settings ? settings : &SettingsManager::instance()), seams_(seams) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport; otherwise it would stay at its own size.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(16);
    scroll->setWidget(content);

    layout->addWidget(new PageHeader(
        QStringLiteral("System Settings & API Configuration"),
        QStringLiteral("Configure network timeouts, concurrency bounds, safety controls, and platform "
                       "authentication credentials."),
        {}, {}, QStringLiteral("CONFIGURATION"), content));

    // Reused for each card: every call to card points it at the new card's layout, so a section's
    // rows must be added before the next card is made.
    QVBoxLayout* section = nullptr;
    layout->addWidget(card(content, 12, QStringLiteral("Network & Performance Controls"), &section));
    // The limits come from named bounds, so the form cannot hold a number outside them.
    connect_timeout_ = seconds_box(MIN_CONNECT_TIMEOUT, MAX_CONNECT_TIMEOUT, content);
    read_timeout_ = seconds_box(MIN_READ_TIMEOUT, MAX_READ_TIMEOUT, content);
    max_tasks_ = new QSpinBox(content);
    max_tasks_->setRange(MIN_MAX_CONCURRENT_TASKS, MAX_MAX_CONCURRENT_TASKS);
    add_row(section, QStringLiteral("Connect Timeout (seconds):"), connect_timeout_, 1);
    add_row(section, QStringLiteral("Read Timeout (seconds):"), read_timeout_, 1);
    add_row(section, QStringLiteral("Max Concurrent Worker Tasks:"), max_tasks_, 1);

    layout->addWidget(card(content, 10, QStringLiteral("Defensive Security & SSRF Policy"), &section));
    // "&&" shows one ampersand (a single one would mark a mnemonic).
    block_private_ips_ = new QCheckBox(
        QStringLiteral("Enforce Strict SSRF Destination Guard (Block RFC1918, Loopback, && Cloud Metadata)"),
        content);
    verify_tls_ =
        new QCheckBox(QStringLiteral("Verify TLS Certificates by Default on Public Web Requests"), content);
    section->addWidget(block_private_ips_);
    section->addWidget(verify_tls_);

    layout->addWidget(card(content, 12, QStringLiteral("Optional Provider API Keys"), &section));
    section->addWidget(
        // Where the keys really are: the secret service, else memory (never
        // the settings file on disk).
        note(QStringLiteral("Keys are kept in your desktop's secret service, never in the settings file; "
                            "when no secret service is reachable they are held in memory only, until the "
                            "program exits. They are never transmitted to TALVEK servers or external "
                            "analytics."),
             content));
    // These fields need no members of their own, as later code reaches them through credentials_.
    auto* hibp = secret_field(QStringLiteral("Optional commercial key for breach checks..."), content);
    auto* github = secret_field(QStringLiteral("ghp_... (enables code search & 5,000 req/hr)"), content);
    add_row(section, QStringLiteral("HaveIBeenPwned API Key:"), hibp, 3);
    add_row(section, QStringLiteral("GitHub Personal Access Token:"), github, 3);

    layout->addWidget(
        card(content, 12, QStringLiteral("Platform Authentication & Session Cookies (Optional)"), &section));
    section->addWidget(
        note(QStringLiteral("Enable automated profile inspection on restricted platforms (LinkedIn, "
                            "Instagram, Facebook). Enter the session cookie string or token "
                            "extracted from your authenticated browser (DevTools > Application > "
                            "Cookies). Leave blank to keep manual browser-link mode."),
             content));
    auto* linkedin = secret_field(QStringLiteral("Paste li_at cookie value..."), content);
    auto* instagram = secret_field(QStringLiteral("Paste sessionid cookie value..."), content);
    auto* facebook = secret_field(QStringLiteral("Paste c_user / xs cookie string..."), content);
    add_row(section, QStringLiteral("LinkedIn Session Cookie (li_at):"), linkedin, 3);
    add_row(section, QStringLiteral("Instagram Session Cookie (sessionid):"), instagram, 3);
    add_row(section, QStringLiteral("Facebook Session Cookie:"), facebook, 3);

    // The names are the keys used in api_keys, so changing one here would leave the value stored
    // under the old name unread. A field added to this table is loaded, saved and found by
    // credential_field without further code.
    credentials_ = {{"hibp", hibp},
                    {"github_token", github},
                    {"linkedin_cookie", linkedin},
                    {"instagram_cookie", instagram},
                    {"facebook_cookie", facebook}};

    auto* buttons = new QHBoxLayout();
    save_ = new QPushButton(QStringLiteral("Save Settings"), content);
    save_->setProperty("class", "primaryBtn");
    restore_ = new QPushButton(QStringLiteral("Restore Defaults"), content);
    buttons->addWidget(save_);
    buttons->addWidget(restore_);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    connect(save_, &QPushButton::clicked, this, &SettingsPage::save_settings);
    connect(restore_, &QPushButton::clicked, this, &SettingsPage::restore_defaults);

    // Comes last because it writes to every control and walks credentials_.
    load_values();
}

// Compares names exactly, case included: "hibp" finds its field, "HIBP" gives nullptr.
QLineEdit* SettingsPage::credential_field(const QString& name) const {
    for (const auto& credential : credentials_)
        if (name == QLatin1String(credential.name)) return credential.field;
    return nullptr;
}

// Overwrites whatever the controls hold, unsaved edits included.
void SettingsPage::load_values() {
    const AppSettings current = settings_->get_settings();
    // The spin boxes clamp what they are given, so a stored value outside the limits shows as the
    // nearest bound, and the next save writes that bound back.
    connect_timeout_->setValue(current.connect_timeout);
    read_timeout_->setValue(current.read_timeout);
    max_tasks_->setValue(current.max_concurrent_tasks);
    block_private_ips_->setChecked(current.block_private_ips);
    verify_tls_->setChecked(current.verify_tls);
    for (const auto& credential : credentials_) {
        // A key that is not stored empties its field. Skipping it would leave the old secret on
        // display after a reset and let the next save store it again.
        const auto it = current.api_keys.find(credential.name);
        credential.field->setText(it == current.api_keys.end() ? QString()
                                                               : QString::fromStdString(it->second));
    }
}

// Writes the form to the manager and reports the outcome. The controls are not reloaded, so after
// a failed write the entries are still there for another try.
void SettingsPage::save_settings() {
    // Starts from the current settings and not from a fresh object, so settings and keys without a
    // control on this page keep their values.
    AppSettings next = settings_->get_settings();
    next.connect_timeout = connect_timeout_->value();
    next.read_timeout = read_timeout_->value();
    next.max_concurrent_tasks = max_tasks_->value();
    next.block_private_ips = block_private_ips_->isChecked();
    next.verify_tls = verify_tls_->isChecked();
    for (const auto& credential : credentials_) {
        // Spaces and line ends picked up when pasting are cut off: " abc " is stored as "abc". A
        // field that is blank after this removes its key, so no empty credential is stored.
        const std::string value = strip(credential.field->text().toStdString());
        if (value.empty())
            next.api_keys.erase(credential.name);
        else
            next.api_keys[credential.name] = value;
    }
    if (settings_->save_settings(next))
        seams_.notifier->information(this, QStringLiteral("Settings Saved"),
                                     QStringLiteral("Settings successfully saved to local configuration."));
    else
        seams_.notifier->critical(this, SAVE_ERROR_TITLE, SAVE_ERROR_TEXT);
}

// Replaces all settings at once, including any that have no control here, and asks no question
// first.
void SettingsPage::restore_defaults() {
    const bool saved = settings_->save_settings(AppSettings{});
    // Runs whether or not the save worked, so the controls show what the manager now holds and not
    // an assumed result. It precedes the message, so the form is already up to date when the user
    // reads it.
    load_values();
    if (saved)
        seams_.notifier->information(this, QStringLiteral("Defaults Restored"),
                                     QStringLiteral("Configuration has been reset to defaults."));
    else
        seams_.notifier->critical(this, SAVE_ERROR_TITLE, SAVE_ERROR_TEXT);
}

}  // namespace tz
