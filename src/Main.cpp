#include "Main.h"
#include "MainLayout.h"

#include "notation/Notation.h"
#include "text/IntText.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/QtText.h"
#include "toolkit/RadioGroup.h"
#include "toolkit/Slider.h"
#include "toolkit/StatusBar.h"
#include "toolkit/Timer.h"
#include "toolkit/UpDown.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>

using namespace kavrel;
namespace nt = kavrel::notation;
using window::ShowValue;
using window::ToColor;

std::int32_t LastHexMSB = 0;
std::int32_t LastHexLSB = 0;
QPointer<TfMain> fMain;

const char* const TfMain::RestingText =
    "Type a value above, paste a SysEx message below, or drop a .syx file here.";

TfMain::TfMain(QWidget* parent) : tk::Form(parent) {
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Kavrel - V1.1"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(746, 216);
    CreateControls();
    BindEvents();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->geometry();
        move(desk.x() + std::max(0, (desk.width() - width()) / 2),
             desk.y() + std::max(0, (desk.height() - height()) / 2));
    }
    // Construction ends by choosing the Roland method, which evaluates the SysEx line.
    rgCheckType->SetItemIndex(1);
}

TfMain::~TfMain() = default;

void TfMain::PutInLine(const std::string& line, std::optional<dumpwin::LineMethod> method) {
    // The XOR method has no start byte.
    if (method && method->item != 2)
        eCheckStart->SetText(std::to_string(method->startByte));
    if (method)
        rgCheckType->SetItemIndex(method->item);
    eMidiString->SetText(line);
    raise();
}

void TfMain::BindEvents() {
    OnShow = [this] { FormShow(this); };
    // Activation counts once: the error box and the context menus are not windows the
    // user switches between, and focus must come back to the field that had it.
    OnActivate = [this] {
        if (activated_)
            return;
        activated_ = true;
        FormActivate(this);
    };

    eDec->OnKeyPress = [this](char& k) { DecKeyPress(eDec, k); };
    eDec->OnKeyUp = [this](std::uint16_t k) { eDecKeyUp(eDec, k); };
    eHex->OnKeyPress = [this](char& k) { HexKeyPress(eHex, k); };
    eHex->OnKeyUp = [this](std::uint16_t k) { eHexKeyUp(eHex, k); };
    eMSB->OnKeyUp = [this](std::uint16_t k) { eMSBKeyUp(eMSB, k); };
    eLSB->OnKeyUp = [this](std::uint16_t k) { eLSBKeyUp(eLSB, k); };
    eHexMSB->OnKeyUp = [this](std::uint16_t k) { eHexMSBKeyUp(eHexMSB, k); };
    eHexLSB->OnKeyUp = [this](std::uint16_t k) { eHexLSBKeyUp(eHexLSB, k); };
    eChar->OnKeyPress = [this](char& k) { eCharKeyPress(eChar, k); };
    for (tk::Edit* e : {eDec, eHex, eChar, eMSB, eLSB, eHexMSB, eHexLSB})
        e->OnExit = [this, e] { eExit(e); };
    tbNote->OnChange = [this] { tbNoteChange(tbNote); };

    eMidiString->OnChange = [this] { eMidiStringChange(eMidiString); };
    rgCheckType->OnClick = [this] { rgCheckTypeClick(rgCheckType); };
    eCheckStart->OnChange = [this] { eCheckStartChange(eCheckStart); };
    bReplaceChkSum->OnClick = [this] { bReplaceChkSumClick(bReplaceChkSum); };
    Timer1->OnTimer = [this] { Timer1Timer(Timer1); };
}

void TfMain::FormShow(QObject*) {
    eMidiString->selectAll();
}

void TfMain::FormActivate(QObject*) {
    eMidiString->setFocus(Qt::OtherFocusReason);
    eMidiString->selectAll();
}

void TfMain::GuardEnter(QWidget* sender) {
    if (!ActiveEdit)
        ActiveEdit = sender;
}

void TfMain::GuardLeave(QWidget* sender) {
    if (ActiveEdit == sender)
        ActiveEdit = nullptr;
}

void TfMain::eExit(QObject*) {
    ActiveEdit = nullptr;
}

void TfMain::DecKeyPress(QObject* Sender, char& Key) {
    const bool keep = text::IsDecKey(Key) || (Sender == eDec && Key == '-');
    if (!keep)
        Key = 0;
}

void TfMain::HexKeyPress(QObject*, char& Key) {
    Key = text::IsHexKey(Key) ? text::AsciiUpper(Key) : '\0';
}

void TfMain::eDecKeyUp(QObject*, std::uint16_t) {
    GuardEnter(eDec);
    const std::string t = eDec->Text();
    if (t.empty() || t == "-")
        return;
    Value = text::StrToInt(t);
    if (Value > 65535) {
        Value = 65535;
        eDec->SetText("65535");
    }
    UpdateAll(eDec);
    GuardLeave(eDec);
}

void TfMain::eHexKeyUp(QObject*, std::uint16_t) {
    GuardEnter(eHex);
    const std::string t = eHex->Text();
    if (t.empty())
        return;
    Value = text::StrToInt("0x" + t);
    if (Value > 65535)
        Value = 65535;
    UpdateAll(eHex);
    GuardLeave(eHex);
}

void TfMain::eMSBKeyUp(QObject*, std::uint16_t Key) {
    Midi14KeyUp(eMSB, Key);
}

void TfMain::eLSBKeyUp(QObject*, std::uint16_t Key) {
    Midi14KeyUp(eLSB, Key);
}

void TfMain::eHexMSBKeyUp(QObject*, std::uint16_t Key) {
    Midi14KeyUp(eHexMSB, Key);
}

void TfMain::eHexLSBKeyUp(QObject*, std::uint16_t Key) {
    Midi14KeyUp(eHexLSB, Key);
}

// Value = msb * 128 + lsb from the field and its partner, the field's own byte limited to
// 127 (the field then shows the limit). The hex fields act only on the release of a hex key,
// write "0" into an empty partner and skip a byte equal to the one they applied last. The
// MSB is always read before the LSB, so of two bad texts the MSB's is reported.
void TfMain::Midi14KeyUp(tk::Edit* field, std::uint16_t key) {
    const bool hex = field == eHexMSB || field == eHexLSB;
    const bool isMsb = field == eMSB || field == eHexMSB;
    tk::Edit* const msbField = hex ? eHexMSB : eMSB;
    tk::Edit* const lsbField = hex ? eHexLSB : eLSB;
    std::int32_t& last = isMsb ? LastHexMSB : LastHexLSB;
    auto read = [hex](const tk::Edit* e) {
        // The fields take only a few typed characters: no overflow below.
        return e->Text().empty() ? 0 : text::StrToInt(hex ? "0x" + e->Text() : e->Text());
    };
    // Limits the field's own byte; false when a hex field meets the byte it applied last.
    auto takeOwn = [&](std::int32_t& byte) {
        if (hex && byte == last)
            return false;
        if (byte >= 128) {
            field->SetText(hex ? "7F" : "127");
            byte = 127;
        }
        return true;
    };

    GuardEnter(field);
    if (hex && !text::IsHexKey(static_cast<char>(key & 0xFF)))
        return;
    if (field->Text().empty())
        return;
    tk::Edit* const partner = isMsb ? lsbField : msbField;
    if (hex && partner->Text().empty())
        partner->SetText("0");
    std::int32_t msb = read(msbField);
    // A hex MSB is limited before the LSB is read; the other fields once both are read.
    if (hex && isMsb && !takeOwn(msb))
        return;
    std::int32_t lsb = read(lsbField);
    if (!(hex && isMsb) && !takeOwn(isMsb ? msb : lsb))
        return;
    Value = lsb + msb * 128;
    UpdateAll(field);
    if (hex)
        last = isMsb ? msb : lsb;
    GuardLeave(field);
}

void TfMain::eCharKeyPress(QObject*, char& Key) {
    GuardEnter(eChar);
    Value = static_cast<std::int8_t>(Key);
    Key = 0; // the refresh writes the character
    UpdateAll(eChar);
    GuardLeave(eChar);
}

void TfMain::tbNoteChange(QObject*) {
    GuardEnter(tbNote);
    Value = (Value & 0xFF80) + tbNote->Position();
    UpdateAll(tbNote);
    GuardLeave(tbNote);
}

void TfMain::UpdateAll(QWidget* source) {
    UpdateFields(source);
    UpdateBinary();
    UpdateNote(); // may run tbNoteChange nested, which can fold a negative Value
    UpdateCharacter();
}

void TfMain::UpdateFields(QWidget* source) {
    Highlight(lMidi14, nt::Midi14Red(Value));
    auto write = [&](tk::Edit* field, const std::string& display) {
        if (field != source && field != ActiveEdit)
            field->SetText(display);
    };
    write(eHex, nt::HexText(Value));
    write(eDec, nt::DecimalText(Value));
    if (eChar != source && eChar != ActiveEdit)
        UpdateCharacter();
    write(eMSB, nt::MsbText(Value));
    write(eLSB, nt::LsbText(Value));
    write(eHexMSB, nt::HexMsbText(Value));
    write(eHexLSB, nt::HexLsbText(Value));
}

void TfMain::UpdateBinary() {
    ShowValue(lBin, window::kBin16What, nt::Binary16Text(Value));
    ShowValue(l14Bin, window::kBin14What, nt::Binary14Text(Value));
    lBin->show();
    l14Bin->show();
}

void TfMain::UpdateNote() {
    Highlight(lMidiNote, nt::NoteRed(Value));
    ShowValue(lNote, window::kNoteNameWhat, nt::NoteName(Value));
    if (tbNote->Position() != nt::SliderPosition(Value))
        tbNote->SetPosition(nt::SliderPosition(Value));
}

void TfMain::UpdateCharacter() {
    eChar->SetText(nt::CharacterText(Value));
    Highlight(lCharacter, nt::CharacterRed(Value));
}

// Red is not the only sign: screen readers hear "out of range" too.
void TfMain::Highlight(tk::Label* caption, bool red) {
    caption->SetColor(ToColor(nt::HighlightColour(red)));
    caption->setAccessibleDescription(red ? QStringLiteral("out of range") : QString());
}

void TfMain::SetCheckSumLook(bool error) {
    lCheckSum->SetFontColor(ToColor(error ? nt::kHighlightRed : nt::kBlack));
    lCheckSum->SetColor(ToColor(error ? nt::kErrorYellow : nt::kPanelColour));
    bReplaceChkSum->setVisible(!error);
}

void TfMain::eMidiStringChange(QObject*) {
    std::optional<sysex::Method> method;
    if (rgCheckType->ItemIndex() >= 0)
        method = static_cast<sysex::Method>(rgCheckType->ItemIndex());
    const auto e = sysex::Evaluate(eMidiString->Text(), StartByte, method);

    lCheckSum->SetCaption("Checksum : ??");
    ByteCount = e.byteCount;
    lineHasCheckSum_ = e.checksum.has_value();
    if (e.display == sysex::Display::Error) {
        lCheckSum->SetCaption(" Checksum : Error ");
        SetCheckSumLook(true);
        return;
    }
    if (e.display != sysex::Display::Empty)
        SetCheckSumLook(false);
    if (e.badNumber)
        throw text::ConvertError(*e.badNumber);
    if (e.checksum)
        ShowCheckSum(e);
    if (e.writeBack)
        eMidiString->SetText(e.line); // evaluates once more, nested; then the text is stable
}

void TfMain::ShowCheckSum(const sysex::Evaluation& evaluation) {
    if (!evaluation.checksum)
        return;
    CheckSum = *evaluation.checksum;
    lCheckSum->SetCaption("Checksum : " + text::IntToHex(CheckSum, 2));
}

void TfMain::rgCheckTypeClick(QObject*) {
    static const char* const captions[] = {"Checksum Type : (Currently Kurzweil)",
                                           "Checksum Type : (Currently Roland)",
                                           "Checksum Type : (Currently Midi Assoc.)"};
    const int item = rgCheckType->ItemIndex();
    if (item == 0 || item == 1) {
        lStartByte->show();
    } else if (item == 2) {
        StartByte = 0;
        lStartByte->hide();
    }
    if (item >= 0 && item <= 2)
        rgCheckType->SetCaption(captions[item]);
    eCheckStart->setVisible(!lStartByte->isHidden());
    udCheckStart->setVisible(!lStartByte->isHidden());
    // The start field is read only once it is back on show, so the user can correct it. When
    // it is no number, the checksum on show is still the previous method's: withdraw it, so
    // Replace CS refuses until the line is evaluated again.
    if (item == 0 || item == 1) {
        const std::string start = eCheckStart->Text();
        if (!text::TryStrToInt(start) && lineHasCheckSum_) {
            lCheckSum->SetCaption("Checksum : ??");
            lineHasCheckSum_ = false;
        }
        StartByte = text::StrToInt(start);
    }
    eMidiStringChange(this);
}

void TfMain::eCheckStartChange(QObject*) {
    const std::string t = eCheckStart->Text();
    if (t.empty())
        return;
    if (const auto start = text::TryStrToInt(t))
        StartByte = *start;
    else
        eCheckStart->SetText("6"); // a bad start text falls back silently, nested
    eMidiStringChange(this);
}

void TfMain::bReplaceChkSumClick(QObject*) {
    // Only a line whose own evaluation produced a checksum, and that has a whole byte before
    // its closing F7 to put it in, is rewritten and copied.
    const auto fixed =
        lineHasCheckSum_ ? sysex::ReplaceChecksum(eMidiString->Text(), CheckSum) : std::nullopt;
    if (!fixed) {
        StatusBar1->SetSimpleText("No complete SysEx message to update.");
        Timer1->SetEnabled(true);
        return;
    }
    eMidiString->SetText(*fixed);
    eMidiString->selectAll();
    QGuiApplication::clipboard()->setText(tk::ToQt(eMidiString->Text()));
    eMidiString->SetSelLength(0);
    StatusBar1->SetSimpleText("Sysex message copied to clipboard.");
    Timer1->SetEnabled(true);
}

void TfMain::Timer1Timer(QObject*) {
    Timer1->SetEnabled(false);
    StatusBar1->SetSimpleText(RestingText);
}
