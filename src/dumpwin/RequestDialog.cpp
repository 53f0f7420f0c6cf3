/*
 * Builds the request dialog and runs it for AskRequest. The constructor lists the ports, restores
 * the last request and then checks the text, again after each change. Fill and UpdateCheck each
 * leave a flag, ports_ and request_, and Ready combines them with the chosen ports to switch OK.
 * After OK, AskRequest settles any doubt with the user before it stores the choice and returns it.
 */
#include "dumpwin/RequestDialog.h"

#include "dumpwin/MidiSystem.h"
#include "dumpwin/PortDialog.h"
#include "dumpwin/Request.h"
#include "dumpwin/Services.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace kavrel::dumpwin {

namespace {

const QString kRequestKey = QStringLiteral("MidiPorts/lastRequest");
const QString kOutputKey = QStringLiteral("MidiPorts/lastOutput");
const QString kInputKey = QStringLiteral("MidiPorts/lastInput");

// CheckRequest's texts start in lower case; here they open a sentence. One that starts with a
// digit, such as "13 bytes", stays as it is. The empty test guards s[0].
QString Capitalised(const std::string& text) {
    QString s = QString::fromStdString(text);
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

// findText gives -1 for a port that is no longer listed, or when none was stored; the first port
// is then taken.
void Choose(QComboBox* box, const QString& last) {
    const int i = box->findText(last);
    box->setCurrentIndex(i >= 0 ? i : 0);
}

// Return in the request's text presses OK, as in any other field of a dialog: a request is
// one message, and the hex reader needs no line breaks.
class ReturnPressesOk : public QObject {
public:
    ReturnPressesOk(QObject* parent, QPushButton* ok) : QObject(parent), ok_(ok) {}

protected:
    // True swallows the key, so Return adds no line break even while OK is off. Only key presses
    // are looked at, so line breaks in pasted text stay.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() != ::Qt::Key_Return && key->key() != ::Qt::Key_Enter)
            return false;
        if (ok_->isEnabled())
            ok_->click();
        return true;
    }

private:
    QPushButton* ok_;
};

} // namespace

RequestDialog::RequestDialog(Services& services, QWidget* parent)
    : QDialog(parent), services_(services) {
    setObjectName(QStringLiteral("RequestDialog"));
    setWindowTitle(tr("Request from MIDI port"));
    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("teRequest"));
    text_->setAccessibleName(tr("Request in hex"));
    text_->setTabChangesFocus(true);
    // A placeholder is not part of the text: while it shows, toPlainText() is empty and the check
    // asks for a request.
    text_->setPlaceholderText(tr("F0 41 10 42 11 40 00 00 00 00 7F 41 F7"));
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Room for 48 digits, which is 16 bytes at two digits and a space each.
    text_->setMinimumWidth(text_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 48);
    text_->setFixedHeight(text_->fontMetrics().lineSpacing() * 4 + 12);
    check_ = new QLabel;
    check_->setObjectName(QStringLiteral("lRequestCheck"));
    check_->setTextFormat(::Qt::PlainText);
    check_->setWordWrap(true);
    to_ = new QComboBox;
    to_->setObjectName(QStringLiteral("cbTo"));
    to_->setAccessibleName(tr("Send the request to"));
    from_ = new QComboBox;
    from_->setObjectName(QStringLiteral("cbFrom"));
    from_->setAccessibleName(tr("Receive the replies from"));
    for (QComboBox* box : {to_, from_}) {
        // The width follows this fixed length, so a long port name does not stretch the dialog.
        box->setMinimumContentsLength(28);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    problem_ = new QLabel;
    problem_->setObjectName(QStringLiteral("lRequestProblem"));
    problem_->setWordWrap(true);
    problem_->setTextFormat(::Qt::PlainText);
    problem_->hide();

    auto* form = new QFormLayout;
    form->addRow(tr("&Request (hex):"), text_);
    form->addRow(QString(), check_);
    form->addRow(tr("&Send it to:"), to_);
    form->addRow(tr("Replies &from:"), from_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons_->button(QDialogButtonBox::Ok)->setText(tr("Re&quest"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The dialog is the filter's parent and deletes it.
    text_->installEventFilter(new ReturnPressesOk(this, buttons_->button(QDialogButtonBox::Ok)));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addWidget(buttons_);

    // Fill comes first because UpdateCheck switches OK through Ready, which needs ports_ and the
    // lists. The text is set before the signal is connected, so the one call below does the first
    // check, also when the stored text is empty.
    Fill();
    text_->setPlainText(services_.Settings()->value(kRequestKey).toString());
    connect(text_, &QPlainTextEdit::textChanged, this, [this] { UpdateCheck(); });
    UpdateCheck();
}

RequestDialog::~RequestDialog() = default;

void RequestDialog::Fill() {
    // Every failure returns with ports_ still false, which keeps OK off whatever the text holds.
    auto fail = [this](const QString& text) {
        problem_->setText(text);
        problem_->show();
        to_->setEnabled(false);
        from_->setEnabled(false);
    };
    auto backend = OpenMidi(services_.Midi());
    if (!backend)
        return fail(MidiProblemText(backend.error()));
    if (const auto problem = ListPorts(*backend.value(), midi::Direction::Out, to_))
        return fail(*problem);
    if (const auto problem = ListPorts(*backend.value(), midi::Direction::In, from_))
        return fail(*problem);
    const auto s = services_.Settings();
    // The last ports are looked up only now that both lists are filled.
    Choose(to_, s->value(kOutputKey).toString());
    Choose(from_, s->value(kInputKey).toString());
    ports_ = true;
}

void RequestDialog::UpdateCheck() {
    const RequestCheck check = CheckRequest(text_->toPlainText().toStdString());
    // A doubtful message, such as one with a wrong checksum, has no `problem` and so leaves OK on;
    // AskRequest raises the doubt later.
    request_ = check.problem.empty();
    check_->setText(Capitalised(request_ ? check.summary : check.problem) + QLatin1Char('.'));
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(Ready());
}

bool RequestDialog::Ready() const {
    // An index of -1 means that the box has no port chosen.
    return ports_ && request_ && to_->currentIndex() >= 0 && from_->currentIndex() >= 0;
}

// The bytes are worked out afresh from the text, and are empty when CheckRequest finds a problem.
RequestChoice RequestDialog::Choice() const {
    return {to_->currentText(), from_->currentText(),
            CheckRequest(text_->toPlainText().toStdString()).bytes};
}

void RequestDialog::Remember() const {
    const auto s = services_.Settings();
    s->setValue(kOutputKey, to_->currentText());
    s->setValue(kInputKey, from_->currentText());
    // Stores the text as typed, apart from blanks at its ends, rather than the bytes, so the
    // user's spacing comes back.
    s->setValue(kRequestKey, text_->toPlainText().trimmed());
}

std::optional<RequestChoice> AskRequest(Services& services, QWidget* parent) {
    RequestDialog dialog(services, parent);
    if (!services.Ask().Run(&dialog) || !dialog.Ready())
        return std::nullopt;
    const RequestCheck check = CheckRequest(dialog.Text()->toPlainText().toStdString());
    // Refusing here returns before Remember, so the stored request and ports stay as they were.
    if (!check.doubt.empty() &&
        !services.Ask().Confirm(parent,
                                QObject::tr("%1. Send it anyway?").arg(Capitalised(check.doubt))))
        return std::nullopt;
    dialog.Remember();
    return dialog.Choice();
}

} // namespace kavrel::dumpwin
