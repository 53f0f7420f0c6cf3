// The window's controls, one row each: the captions first, then the controls that take the
// focus in the order the Tab key visits them. The Tab chain is this order.
#include "MainLayout.h"
#include "Main.h"

#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/Palette.h"
#include "toolkit/Panel.h"
#include "toolkit/QtText.h"
#include "toolkit/RadioGroup.h"
#include "toolkit/Slider.h"
#include "toolkit/StatusBar.h"
#include "toolkit/Timer.h"
#include "toolkit/UpDown.h"

#include <QFont>
#include <QFontDatabase>
#include <optional>
#include <type_traits>
#include <variant>

using namespace kavrel;
namespace nt = kavrel::notation;

// Writes the value twice: as the visible caption, and in the accessible name behind what the
// display shows, so a screen reader hears the meaning along with the value. UpdateBinary and
// UpdateNote refresh through here as well; setting the caption alone would leave the spoken name
// at the previous value.
void window::ShowValue(tk::Label* display, const char* what, const std::string& value) {
    display->SetCaption(value);
    display->setAccessibleName(QString::fromLatin1(what) + QStringLiteral(": ") + tk::ToQt(value));
}

namespace {

// The classic 8 pt and 10 pt sans faces; where they are missing, a narrow metric-compatible
// sans keeps every caption close to its place. Window: the window's own font, 8 pt.
enum class Face { Window, Bold8, Plain10, Bold10 };

// The first of the faces that the system has, looked up once. A font naming one family that
// exists loads at once; a list whose first family is missing has the system work out
// fallbacks for it first, which costs more than the rest of a font's loading.
const QStringList& UiFamilies() {
    static const QStringList families = [] {
        const QStringList wanted{QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                                 QStringLiteral("Arial"), QStringLiteral("Helvetica")};
        const QStringList have = QFontDatabase::families();
        for (const QString& family : wanted)
            if (have.contains(family, Qt::CaseInsensitive))
                return QStringList{family};
        return wanted; // none by its own name: the system's aliases may still know one
    }();
    return families;
}

QFont UiFont(int pixelSize, bool bold) {
    QFont f;
    f.setFamilies(UiFamilies());
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// At 96 DPI a point is 96/72 pixel, so 8 pt is 10.67, rounded to 11, and 10 pt is 13.33, rounded
// to 13.
QFont FontOf(Face face) {
    const int k8pt = 11;
    const int k10pt = 13;
    switch (face) {
    case Face::Bold8:
        return UiFont(k8pt, true);
    case Face::Plain10:
        return UiFont(k10pt, false);
    case Face::Bold10:
        return UiFont(k10pt, true);
    case Face::Window:
        // Leaves the switch for the shared return below, which gives the regular 8 pt font.
        break;
    }
    return UiFont(k8pt, false);
}

// The kinds of control, each naming the window's member that holds it. A caption is a label
// of fixed text; a display is a label showing a value, named for screen readers by what it
// shows followed by its text.
template <typename W, int Tag> struct Slot {
    using Widget = W;
    // A pointer to member names the place in the window without needing a window, so one static
    // table can serve any TfMain. Tag keeps Caption and Display distinct types although both hold
    // a tk::Label: the variant needs that to tell them apart, and CreateControls branches on it.
    W* TfMain::*member;
};
using Caption = Slot<tk::Label, 0>;
using Display = Slot<tk::Label, 1>;
using Field = Slot<tk::Edit, 0>;
using Choice = Slot<tk::RadioGroup, 0>;
using Push = Slot<tk::Button, 0>;
using Stepper = Slot<tk::UpDown, 0>;
using Track = Slot<tk::Slider, 0>;
using Status = Slot<tk::StatusBar, 0>;
using Kind = std::variant<Caption, Display, Field, Choice, Push, Stepper, Track, Status>;

// A label's colours: its text and, where it has one, its own background.
struct Colours {
    // An empty optional makes CreateControls skip the setter, so the label keeps the colour it was
    // constructed with.
    std::optional<nt::Rgb> ink;
    std::optional<nt::Rgb> fill;
};
const Colours kNoColours{};
const Colours kInk{nt::kBlack, std::nullopt};
const Colours kInkOnPanel{nt::kBlack, nt::kPanelColour};
const Colours kBlueInk{nt::kBlue, std::nullopt};

// The rows fill this aggregate by position, so a member added or moved here shifts the meaning of
// the values in the table. The members with defaults stay last so that label rows can leave them
// out.
struct Row {
    Kind kind;
    const char* name;
    QRect geometry;
    const char* caption; // a label's, button's or group's caption; a field's first text
    Face face;
    // Read for labels alone; the other kinds pass kNoColours to fill the position.
    Colours colours;
    const char* accessibleName = nullptr; // a display's: what it shows
    const char* hint = nullptr;           // the tooltip, which is also the accessible description
    // The length does not enforce the value range: three characters in eMSB admit 999 and two in
    // eHexMSB admit FF, and Midi14KeyUp then limits the byte to 127. Four in eHex reach FFFF,
    // which is exactly 65535.
    int maxLength = 0;                    // a field's
    bool upperCase = false;               // a field's
};

const char* const kDecHint = "Maximum 65535 or negative numbers to -32768";
// 127 * 128 + 127 = 16383, the same sum Midi14KeyUp forms from the two bytes.
const char* const kMsbHint = "Maximum number 16,383  = 127 127 in 14bits";
const char* const kHexMsbHint = "Maximum number 16,383  0x3FFF = 7F 7F in 14bits";
const char* const kSysExHint = "When editing, have the space on the left side of the cursor. "
                               "Type the number then another space.";
const char* const kMethodHint = "1) Kurzweil , Emu Morpheus   2) Roland, Yamaha, later EMU - most "
                                "common   3)  Midi Association";
const char* const kNoteHint = "Move slider to select Miid Note number";
// The SysEx line's first text is a worked Roland example. Counting F0 as byte 0, the data starts
// at byte 6 (3A), the default start byte. 3A to 0d add up to 284; 284 mod 128 is 28, and 128 - 28
// = 100, which is the 64 hex before F7.
const char* const kPrompt = "Type (or paste) in midi numbers in hex, separated by a space  - F0 "
                            "41 7F 00 10 11 3A 2A 1A 0A  3d 2d 1d 0d 64 F7";
// Stands in for the digits until UpdateBinary writes the first real value.
const char* const kNoBinary = "????:???? - ????:????";

} // namespace

// Builds the controls in one pass over the table, then applies the settings particular to single
// controls. It has to run before BindEvents and the dump hooks, which use the member pointers set
// here. As no handler is bound yet, the texts and positions set below do not start an evaluation.
void TfMain::CreateControls() {
    // clang-format off
    static const Row rows[] = {
        {Caption{&TfMain::Label8}, "Label8", {98, 5, 34, 13}, "16 Bit", Face::Bold8, kInk},
        {Caption{&TfMain::Label7}, "Label7", {284, 5, 56, 13}, "Midi 14bit", Face::Bold8, kInk},
        {Caption{&TfMain::Label3}, "Label3", {27, 26, 24, 13}, "Dec", Face::Bold8, kInk},
        {Caption{&TfMain::Label4}, "Label4", {26, 52, 26, 13}, "HEX", Face::Bold8, kInk},
        {Caption{&TfMain::Label5}, "Label5", {26, 78, 19, 13}, "Bin", Face::Bold8, kInk},
        {Caption{&TfMain::Label1}, "Label1", {73, 50, 16, 16}, "0x", Face::Bold10, kInk},
        {Caption{&TfMain::Label12}, "Label12", {145, 23, 67, 16}, "- values Ok", Face::Plain10,
         kInk},
        {Caption{&TfMain::lMidi14}, "lMidi14", {267, 50, 16, 16}, "0x", Face::Bold10, kInkOnPanel,
         "14-bit hexadecimal caption"},
        {Caption{&TfMain::Label9}, "Label9", {351, 20, 140, 16}, "Use this to calculate the",
         Face::Plain10, kInk},
        {Caption{&TfMain::Label10}, "Label10", {353, 35, 139, 16}, "the MSB and LSB of the",
         Face::Plain10, kInk},
        {Caption{&TfMain::Label11}, "Label11", {353, 51, 109, 16}, "Midi bank number.",
         Face::Plain10, kInk},
        {Caption{&TfMain::lCharacter}, "lCharacter", {527, 18, 56, 13}, "Character", Face::Bold8,
         kInkOnPanel, "Character caption"},
        {Caption{&TfMain::lMidiNote}, "lMidiNote", {524, 51, 55, 13}, "Midi Note", Face::Bold8,
         kInkOnPanel, "MIDI note caption"},
        {Display{&TfMain::lNote}, "lNote", {588, 49, 29, 16}, "C#-1", Face::Bold10, kBlueInk,
         window::kNoteNameWhat},
        {Caption{&TfMain::Label17}, "Label17", {627, 49, 103, 16}, "60=Middle C = C4",
         Face::Plain10, kInk},
        {Display{&TfMain::lBin}, "lBin", {55, 76, 150, 16}, kNoBinary, Face::Bold10, kBlueInk,
         window::kBin16What},
        {Display{&TfMain::l14Bin}, "l14Bin", {242, 76, 150, 16}, kNoBinary, Face::Bold10,
         kBlueInk, window::kBin14What},
        {Caption{&TfMain::lStartByte}, "lStartByte", {12, 136, 115, 16}, "Start Byte (F0=0)",
         Face::Bold10, kInk},
        // Its caption ("Checksum : 41") says what it is: it needs no other name.
        {Caption{&TfMain::lCheckSum}, "lCheckSum", {102, 166, 72, 16}, "Checksum", Face::Bold10,
         kInkOnPanel},

        // From here on in the order of the Tab key.
        {Field{&TfMain::eDec}, "eDec", {89, 20, 50, 24}, "", Face::Plain10, kNoColours,
         "Decimal", kDecHint, 0, false},
        {Field{&TfMain::eHex}, "eHex", {89, 47, 50, 24}, "", Face::Plain10, kNoColours,
         "Hexadecimal", "Maximum 0xFFFF", 4, true},
        {Field{&TfMain::eMSB}, "eMSB", {284, 20, 29, 24}, "", Face::Plain10, kNoColours,
         "MSB", kMsbHint, 3, false},
        {Field{&TfMain::eLSB}, "eLSB", {320, 20, 27, 24}, "", Face::Plain10, kNoColours,
         "LSB", kMsbHint, 3, false},
        {Field{&TfMain::eHexMSB}, "eHexMSB", {284, 47, 29, 24}, "", Face::Plain10, kNoColours,
         "Hex MSB", kHexMsbHint, 2, true},
        {Field{&TfMain::eHexLSB}, "eHexLSB", {320, 47, 27, 24}, "", Face::Plain10, kNoColours,
         "Hex LSB", kHexMsbHint, 2, true},
        {Field{&TfMain::eChar}, "eChar", {588, 12, 20, 24}, "", Face::Plain10, kNoColours,
         "Character", nullptr, 1, false},
        {Field{&TfMain::eMidiString}, "eMidiString", {12, 102, 725, 24}, kPrompt, Face::Plain10,
         kNoColours, "SysEx message", kSysExHint, 0, false},
        {Choice{&TfMain::rgCheckType}, "rgCheckType", {312, 130, 427, 54}, "Checksum Type",
         Face::Plain10, kNoColours, "Checksum type", kMethodHint},
        {Field{&TfMain::eCheckStart}, "eCheckStart", {130, 132, 25, 24}, "6", Face::Plain10,
         kNoColours, "Start byte", nullptr, 0, true},
        {Push{&TfMain::bReplaceChkSum}, "bReplaceChkSum", {17, 158, 81, 29}, "Replace CS",
         Face::Window, kNoColours, "Replace checksum"},
        {Stepper{&TfMain::udCheckStart}, "udCheckStart", {155, 132, 15, 24}, "", Face::Window,
         kNoColours, "Start byte stepper"},
        {Track{&TfMain::tbNote}, "tbNote", {518, 64, 221, 22}, "", Face::Window, kNoColours,
         "MIDI note", kNoteHint},
        {Status{&TfMain::StatusBar1}, "StatusBar1", {1, 196, 744, 19}, RestingText, Face::Window,
         kNoColours, "Status"},
    };
    // clang-format on

    setFont(FontOf(Face::Window));
    // The window's colours are its own, whatever the system theme.
    setPalette(tk::ClassicPalette());
    // Made before the loop because the table's controls take it as their parent; Qt then deletes
    // them along with the panel, and the panel with the window.
    Panel1 = new tk::Panel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // The same 746 by 216 as the constructor's setFixedSize, so the panel fills the window.
    Panel1->setGeometry(0, 0, 746, 216);
    Panel1->SetColor(window::ToColor(nt::kPanelColour));

    std::vector<QWidget*> tabOrder;
    for (const Row& row : rows) {
        // The lambda is compiled once per kind of slot, and if constexpr drops the branches that
        // do not fit, so a setter needs to exist only on the widget type that uses it.
        std::visit(
            [&](auto slot) {
                using S = decltype(slot);
                using W = typename S::Widget;
                W* w = nullptr;
                if constexpr (std::is_same_v<W, tk::Slider>)
                    w = new tk::Slider(Qt::Horizontal, Panel1);
                else
                    w = new W(Panel1);
                // Fills the window's member through the slot. The control pointers have no
                // initialiser, so a control without a row would leave its pointer indeterminate.
                this->*slot.member = w;
                w->setObjectName(QString::fromLatin1(row.name));
                w->setGeometry(row.geometry);
                // Window rows set no font and inherit the one given to the form above. A label's
                // font must be set before its width is measured below.
                if (row.face != Face::Window)
                    w->setFont(FontOf(row.face));
                if constexpr (std::is_same_v<W, tk::Label>) {
                    if (row.colours.ink)
                        w->SetFontColor(window::ToColor(*row.colours.ink));
                    w->SetCaption(row.caption);
                    // Keep the place but never clip the caption in a wider fallback face.
                    if (w->sizeHint().width() > w->width())
                        w->resize(w->sizeHint().width(), w->height());
                    if (row.colours.fill)
                        w->SetColor(window::ToColor(*row.colours.fill));
                    // Sets the same caption again in order to build the accessible name in the
                    // form later refreshes use.
                    if constexpr (std::is_same_v<S, Display>)
                        window::ShowValue(w, row.accessibleName, w->Caption());
                } else if constexpr (std::is_same_v<W, tk::Edit>) {
                    w->SetMaxLength(row.maxLength);
                    w->SetUpperCase(row.upperCase);
                    w->SetText(row.caption);
                } else if constexpr (std::is_same_v<W, tk::Button> ||
                                     std::is_same_v<W, tk::RadioGroup>) {
                    // The group's caption lasts until rgCheckTypeClick replaces it with one naming
                    // the current method.
                    w->SetCaption(row.caption);
                } else if constexpr (std::is_same_v<W, tk::StatusBar>) {
                    w->SetSimpleText(row.caption);
                }
                if (row.hint)
                    w->setToolTip(QString::fromLatin1(row.hint));
                // Displays are left out because ShowValue has already named them; a plain name
                // here would drop the value from what is spoken.
                if constexpr (!std::is_same_v<S, Display>) {
                    if (row.accessibleName) {
                        w->setAccessibleName(QString::fromLatin1(row.accessibleName));
                        // Reads back the tooltip set just above, so the two steps must keep this
                        // order. A row without a hint gets an empty description.
                        w->setAccessibleDescription(w->toolTip());
                    }
                }
                // Labels and the status bar take no part in the Tab chain; the other controls join
                // it in row order.
                if constexpr (!std::is_same_v<W, tk::Label> && !std::is_same_v<W, tk::StatusBar>)
                    tabOrder.push_back(w);
            },
            row.kind);
    }

    // What a row does not say.
    lBin->hide();
    // Both binary displays stay hidden until UpdateBinary shows them with a first value.
    l14Bin->hide();
    lCheckSum->SetAutoSize(true);
    eDec->setFixedHeight(24);

    // The slider holds the low seven bits of Value. tbNoteChange adds the position to Value &
    // 0xFF80: with Value 200 the kept part is 128, and position 60 gives 188. A position above 127
    // would spill into the upper bits.
    tbNote->setRange(0, 127);
    // Twelve semitones make an octave, so a page step goes from 60 (C4) to 72 (C5), and the ticks
    // at multiples of 12 mark the Cs.
    tbNote->setPageStep(12);
    tbNote->setTickInterval(12);
    tbNote->setTickPosition(QSlider::TicksAbove);
    tbNote->setCursor(Qt::PointingHandCursor);

    udCheckStart->SetMin(0);
    udCheckStart->SetMax(100);
    udCheckStart->SetIncrement(1);
    udCheckStart->SetAssociate(eCheckStart);
    // Matches the "6" in the field's row and the fallback in eCheckStartChange; change the three
    // together. StartByte itself stays 0 until rgCheckTypeClick reads the field.
    udCheckStart->SetPosition(6);

    rgCheckType->SetColumns(3);
    // The order is a contract: eMidiStringChange casts the item index to sysex::Method, and
    // rgCheckTypeClick picks its caption and the start byte's visibility by it. The constructor
    // selects index 1, Roland.
    rgCheckType->SetItems({"1) Sum of Data", "2) ~ (Sum of data)", "3) XOR(Sum of data)"});

    StatusBar1->setSizeGripEnabled(false);

    Timer1 = new tk::Timer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->SetInterval(4000);
    // Idle until bReplaceChkSumClick shows a message and enables it; Timer1Timer then disables it
    // again and restores the resting text, so it fires once per message.
    Timer1->SetEnabled(false);

    // Done last, when the controls to be chained all exist.
    SetTabOrder(tabOrder);
}
