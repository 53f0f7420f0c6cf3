#include "Main.h"

#include "dumpwin/Hooks.h"
#include "notation/Notation.h"
#include "text/IntText.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/Panel.h"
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

std::int32_t LastHexMSB = 0;
std::int32_t LastHexLSB = 0;
QPointer<TfMain> fMain;

const char* const TfMain::RestingText =
    "Type a value above, paste a SysEx message below, or drop a .syx file here.";

namespace {

const char* const kPrompt = "Type (or paste) in midi numbers in hex, separated by a space  - F0 "
                            "41 7F 00 10 11 3A 2A 1A 0A  3d 2d 1d 0d 64 F7";

QColor ToColor(nt::Rgb c) {
    return QColor(c.r, c.g, c.b);
}

// The classic 8 pt and 10 pt sans faces; where they are missing, a narrow metric-compatible
// sans keeps every caption close to its place.
QFont UiFont(int pixelSize, bool bold) {
    QFont f;
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}
const int k8pt = 11;
const int k10pt = 13;

template <typename W> W* Place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

// Screen readers read a label's accessible name instead of its text, so a read-only display is
// named by what it is followed by what it shows now.
const char* const kNoteNameWhat = "Note name";
const char* const kBin16What = "16-bit binary";
const char* const kBin14What = "14-bit binary";

void ShowValue(tk::Label* display, const char* what, const std::string& value) {
    display->SetCaption(value);
    display->setAccessibleName(QString::fromLatin1(what) + QStringLiteral(": ") + tk::ToQt(value));
}

} // namespace

TfMain::TfMain(QWidget* parent) : tk::Form(parent) {
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Kavrel - V1.1"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(746, 216);
    setFont(UiFont(k8pt, false));
    CreateControls();
    BindEvents();
    dumpwin::InstallDumpHooks(this, {eMidiString, rgCheckType, eCheckStart});

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->geometry();
        move(desk.x() + std::max(0, (desk.width() - width()) / 2),
             desk.y() + std::max(0, (desk.height() - height()) / 2));
    }
    // Construction ends by choosing the Roland method, which evaluates the SysEx line.
    rgCheckType->SetItemIndex(1);
}

TfMain::~TfMain() = default;

void TfMain::CreateControls() {
    Panel1 = Place(new tk::Panel(this), "Panel1", 0, 0, 746, 216);
    Panel1->SetColor(ToColor(nt::kPanelColour));

    struct LabelSpec {
        tk::Label** field;
        const char* name;
        int x, y, w, h;
        const char* caption;
        int size;
        bool bold;
    };
    const LabelSpec labels[] = {
        {&Label8, "Label8", 98, 5, 34, 13, "16 Bit", k8pt, true},
        {&Label7, "Label7", 284, 5, 56, 13, "Midi 14bit", k8pt, true},
        {&Label3, "Label3", 27, 26, 24, 13, "Dec", k8pt, true},
        {&Label4, "Label4", 26, 52, 26, 13, "HEX", k8pt, true},
        {&Label5, "Label5", 26, 78, 19, 13, "Bin", k8pt, true},
        {&Label1, "Label1", 73, 50, 16, 16, "0x", k10pt, true},
        {&Label12, "Label12", 145, 23, 67, 16, "- values Ok", k10pt, false},
        {&lMidi14, "lMidi14", 267, 50, 16, 16, "0x", k10pt, true},
        {&Label9, "Label9", 351, 20, 140, 16, "Use this to calculate the", k10pt, false},
        {&Label10, "Label10", 353, 35, 139, 16, "the MSB and LSB of the", k10pt, false},
        {&Label11, "Label11", 353, 51, 109, 16, "Midi bank number.", k10pt, false},
        {&lCharacter, "lCharacter", 527, 18, 56, 13, "Character", k8pt, true},
        {&lMidiNote, "lMidiNote", 524, 51, 55, 13, "Midi Note", k8pt, true},
        {&lNote, "lNote", 588, 49, 29, 16, "C#-1", k10pt, true},
        {&Label17, "Label17", 627, 49, 103, 16, "60=Middle C = C4", k10pt, false},
        {&lBin, "lBin", 55, 76, 150, 16, "????:???? - ????:????", k10pt, true},
        {&l14Bin, "l14Bin", 242, 76, 150, 16, "????:???? - ????:????", k10pt, true},
        {&lStartByte, "lStartByte", 12, 136, 115, 16, "Start Byte (F0=0)", k10pt, true},
        {&lCheckSum, "lCheckSum", 102, 166, 72, 16, "Checksum", k10pt, true},
    };
    for (const auto& s : labels) {
        auto* l = Place(new tk::Label(Panel1), s.name, s.x, s.y, s.w, s.h);
        l->setFont(UiFont(s.size, s.bold));
        l->SetFontColor(Qt::black);
        l->SetCaption(s.caption);
        // Keep the position but never clip the caption when the fallback face is wider.
        if (l->sizeHint().width() > l->width())
            l->resize(l->sizeHint().width(), l->height());
        *s.field = l;
    }
    for (auto* l : {lMidi14, lCharacter, lMidiNote, lCheckSum})
        l->SetColor(ToColor(nt::kPanelColour));
    for (auto* l : {lNote, lBin, l14Bin})
        l->SetFontColor(ToColor(nt::kBlue));
    lBin->hide();
    l14Bin->hide();
    lCheckSum->SetAutoSize(true);

    struct EditSpec {
        tk::Edit** field;
        const char* name;
        int x, y, w, h;
        int maxLength;
        bool upper;
        const char* hint;
    };
    const char* const msbHint = "Maximum number 16,383  = 127 127 in 14bits";
    const char* const hexMsbHint = "Maximum number 16,383  0x3FFF = 7F 7F in 14bits";
    const EditSpec edits[] = {
        {&eDec, "eDec", 89, 20, 50, 24, 0, false, "Maximum 65535 or negative numbers to -32768"},
        {&eHex, "eHex", 89, 47, 50, 24, 4, true, "Maximum 0xFFFF"},
        {&eMSB, "eMSB", 284, 20, 29, 24, 3, false, msbHint},
        {&eLSB, "eLSB", 320, 20, 27, 24, 3, false, msbHint},
        {&eHexMSB, "eHexMSB", 284, 47, 29, 24, 2, true, hexMsbHint},
        {&eHexLSB, "eHexLSB", 320, 47, 27, 24, 2, true, hexMsbHint},
        {&eChar, "eChar", 588, 12, 20, 24, 1, false, nullptr},
        {&eMidiString, "eMidiString", 12, 102, 725, 24, 0, false,
         "When editing, have the space on the left side of the cursor. Type the number then "
         "another space."},
        {&eCheckStart, "eCheckStart", 130, 132, 25, 24, 0, true, nullptr},
    };
    for (const auto& s : edits) {
        auto* e = Place(new tk::Edit(Panel1), s.name, s.x, s.y, s.w, s.h);
        e->setFont(UiFont(k10pt, false));
        e->SetMaxLength(s.maxLength);
        e->SetUpperCase(s.upper);
        if (s.hint)
            e->setToolTip(QString::fromLatin1(s.hint));
        *s.field = e;
    }
    eDec->setFixedHeight(24);
    eMidiString->SetText(kPrompt);
    eCheckStart->SetText("6");

    tbNote = Place(new tk::Slider(Qt::Horizontal, Panel1), "tbNote", 518, 64, 221, 22);
    tbNote->setRange(0, 127);
    tbNote->setPageStep(12);
    tbNote->setTickInterval(12);
    tbNote->setTickPosition(QSlider::TicksAbove);
    tbNote->setCursor(Qt::PointingHandCursor);
    tbNote->setToolTip(QStringLiteral("Move slider to select Miid Note number"));

    udCheckStart = Place(new tk::UpDown(Panel1), "udCheckStart", 155, 132, 15, 24);
    udCheckStart->SetMin(0);
    udCheckStart->SetMax(100);
    udCheckStart->SetIncrement(1);
    udCheckStart->Associate(eCheckStart);
    udCheckStart->SetPosition(6);

    bReplaceChkSum = Place(new tk::Button(Panel1), "bReplaceChkSum", 17, 158, 81, 29);
    bReplaceChkSum->SetCaption("Replace CS");

    rgCheckType = Place(new tk::RadioGroup(Panel1), "rgCheckType", 312, 130, 427, 54);
    rgCheckType->setFont(UiFont(k10pt, false));
    rgCheckType->SetCaption("Checksum Type");
    rgCheckType->SetColumns(3);
    rgCheckType->SetItems({"1) Sum of Data", "2) ~ (Sum of data)", "3) XOR(Sum of data)"});
    rgCheckType->setToolTip(QStringLiteral(
        "1) Kurzweil , Emu Morpheus   2) Roland, Yamaha, later EMU - most common   3)  Midi "
        "Association"));

    StatusBar1 = Place(new tk::StatusBar(Panel1), "StatusBar1", 1, 196, 744, 19);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->SetSimpleText(RestingText);

    Timer1 = new tk::Timer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->SetInterval(4000);
    Timer1->SetEnabled(false);

    // Names for screen readers: the number fields have no text of their own.
    const std::pair<QWidget*, const char*> names[] = {
        {eDec, "Decimal"},
        {eHex, "Hexadecimal"},
        {eMSB, "MSB"},
        {eLSB, "LSB"},
        {eHexMSB, "Hex MSB"},
        {eHexLSB, "Hex LSB"},
        {eChar, "Character"},
        {tbNote, "MIDI note"},
        {lMidi14, "14-bit hexadecimal caption"},
        {lCharacter, "Character caption"},
        {lMidiNote, "MIDI note caption"},
        {eMidiString, "SysEx message"},
        {eCheckStart, "Start byte"},
        {udCheckStart, "Start byte stepper"},
        {bReplaceChkSum, "Replace checksum"},
        {rgCheckType, "Checksum type"},
        {StatusBar1, "Status"},
    };
    for (const auto& [widget, name] : names) {
        widget->setAccessibleName(QString::fromLatin1(name));
        widget->setAccessibleDescription(widget->toolTip());
    }
    // The checksum caption ("Checksum : 41") already says what it is and is its own name.
    ShowValue(lNote, kNoteNameWhat, lNote->Caption());
    ShowValue(lBin, kBin16What, lBin->Caption());
    ShowValue(l14Bin, kBin14What, l14Bin->Caption());

    SetTabOrder({eDec, eHex, eMSB, eLSB, eHexMSB, eHexLSB, eChar, eMidiString, rgCheckType,
                 eCheckStart, bReplaceChkSum, udCheckStart, tbNote});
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
    eMidiString->SelectAll();
}

void TfMain::FormActivate(QObject*) {
    eMidiString->setFocus(Qt::OtherFocusReason);
    eMidiString->SelectAll();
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

void TfMain::eMSBKeyUp(QObject*, std::uint16_t) {
    GuardEnter(eMSB);
    if (eMSB->Text().empty())
        return;
    std::int32_t msb = text::StrToInt(eMSB->Text());
    const std::int32_t lsb = eLSB->Text().empty() ? 0 : text::StrToInt(eLSB->Text());
    if (msb >= 128) {
        eMSB->SetText("127");
        msb = 127;
    }
    Value = lsb + msb * 128; // the fields take only a few typed characters: no overflow
    UpdateAll(eMSB);
    GuardLeave(eMSB);
}

void TfMain::eLSBKeyUp(QObject*, std::uint16_t) {
    GuardEnter(eLSB);
    if (eLSB->Text().empty())
        return;
    const std::int32_t msb = eMSB->Text().empty() ? 0 : text::StrToInt(eMSB->Text());
    std::int32_t lsb = text::StrToInt(eLSB->Text());
    if (lsb >= 128) {
        eLSB->SetText("127");
        lsb = 127;
    }
    Value = lsb + msb * 128; // the fields take only a few typed characters: no overflow
    UpdateAll(eLSB);
    GuardLeave(eLSB);
}

void TfMain::eHexMSBKeyUp(QObject*, std::uint16_t Key) {
    GuardEnter(eHexMSB);
    if (!text::IsHexKey(static_cast<char>(Key & 0xFF)))
        return;
    if (eHexMSB->Text().empty())
        return;
    if (eHexLSB->Text().empty())
        eHexLSB->SetText("0");
    std::int32_t msb = text::StrToInt("0x" + eHexMSB->Text());
    if (msb == LastHexMSB)
        return;
    if (msb >= 128) {
        eHexMSB->SetText("7F");
        msb = 127;
    }
    const std::int32_t lsb = text::StrToInt("0x" + eHexLSB->Text());
    Value = lsb + msb * 128; // the fields take only a few typed characters: no overflow
    UpdateAll(eHexMSB);
    LastHexMSB = msb;
    GuardLeave(eHexMSB);
}

void TfMain::eHexLSBKeyUp(QObject*, std::uint16_t Key) {
    GuardEnter(eHexLSB);
    if (!text::IsHexKey(static_cast<char>(Key & 0xFF)))
        return;
    if (eHexLSB->Text().empty())
        return;
    if (eHexMSB->Text().empty())
        eHexMSB->SetText("0");
    const std::int32_t msb = text::StrToInt("0x" + eHexMSB->Text());
    std::int32_t lsb = text::StrToInt("0x" + eHexLSB->Text());
    if (lsb == LastHexLSB)
        return;
    if (lsb >= 128) {
        eHexLSB->SetText("7F");
        lsb = 127;
    }
    Value = lsb + msb * 128; // the fields take only a few typed characters: no overflow
    UpdateAll(eHexLSB);
    LastHexLSB = lsb;
    GuardLeave(eHexLSB);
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
    ShowValue(lBin, kBin16What, nt::Binary16Text(Value));
    ShowValue(l14Bin, kBin14What, nt::Binary14Text(Value));
    lBin->show();
    l14Bin->show();
}

void TfMain::UpdateNote() {
    Highlight(lMidiNote, nt::NoteRed(Value));
    ShowValue(lNote, kNoteNameWhat, nt::NoteName(Value));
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
    // Only a line whose own evaluation produced a checksum is rewritten and copied.
    if (!lineHasCheckSum_) {
        StatusBar1->SetSimpleText("No complete SysEx message to update.");
        Timer1->SetEnabled(true);
        return;
    }
    eMidiString->SetText(sysex::ReplaceChecksum(eMidiString->Text(), CheckSum));
    eMidiString->SelectAll();
    QGuiApplication::clipboard()->setText(tk::ToQt(eMidiString->Text()));
    eMidiString->SetSelLength(0);
    StatusBar1->SetSimpleText("Sysex message copied to clipboard.");
    Timer1->SetEnabled(true);
}

void TfMain::Timer1Timer(QObject*) {
    Timer1->SetEnabled(false);
    StatusBar1->SetSimpleText(RestingText);
}
