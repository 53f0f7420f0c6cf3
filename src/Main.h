#pragma once

#include "sysex/Line.h"
#include "toolkit/Form.h"

#include <QPointer>
#include <cstdint>

namespace kavrel::tk {
class Button;
class Edit;
class Label;
class Panel;
class RadioGroup;
class Slider;
class StatusBar;
class Timer;
class UpDown;
} // namespace kavrel::tk

// The last byte each hex 14-bit field applied; shared by every window of the process and
// never reset, so typing the same byte again changes nothing.
extern std::int32_t LastHexMSB;
extern std::int32_t LastHexLSB;

// The one window: value notations above, the SysEx checksum below.
class TfMain : public kavrel::tk::Form {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    // The resting text of the status bar, restored by the timer.
    static const char* const RestingText;

    std::int32_t Value = 0;
    QWidget* ActiveEdit = nullptr; // the field whose handler is in progress (the edit guard)
    std::int32_t StartByte = 0;
    std::int32_t ByteCount = 0;
    std::uint8_t CheckSum = 0;

    kavrel::tk::Panel* Panel1;
    kavrel::tk::Label *Label1, *Label3, *Label4, *Label5, *Label7, *Label8, *Label9, *Label10,
        *Label11, *Label12, *Label17;
    kavrel::tk::Label *lMidi14, *lCharacter, *lMidiNote, *lNote, *lBin, *l14Bin, *lStartByte,
        *lCheckSum;
    kavrel::tk::Edit *eDec, *eHex, *eMSB, *eLSB, *eHexMSB, *eHexLSB, *eChar, *eMidiString,
        *eCheckStart;
    kavrel::tk::Slider* tbNote;
    kavrel::tk::UpDown* udCheckStart;
    kavrel::tk::Button* bReplaceChkSum;
    kavrel::tk::RadioGroup* rgCheckType;
    kavrel::tk::StatusBar* StatusBar1;
    kavrel::tk::Timer* Timer1;

    // Window events.
    void FormShow(QObject* Sender);
    void FormActivate(QObject* Sender);

    // Value entry.
    void DecKeyPress(QObject* Sender, char& Key);
    void HexKeyPress(QObject* Sender, char& Key);
    void eDecKeyUp(QObject* Sender, std::uint16_t Key);
    void eHexKeyUp(QObject* Sender, std::uint16_t Key);
    void eMSBKeyUp(QObject* Sender, std::uint16_t Key);
    void eLSBKeyUp(QObject* Sender, std::uint16_t Key);
    void eHexMSBKeyUp(QObject* Sender, std::uint16_t Key);
    void eHexLSBKeyUp(QObject* Sender, std::uint16_t Key);
    void eCharKeyPress(QObject* Sender, char& Key);
    void tbNoteChange(QObject* Sender);
    void eExit(QObject* Sender);

    // SysEx checksum.
    void eMidiStringChange(QObject* Sender);
    void rgCheckTypeClick(QObject* Sender);
    void eCheckStartChange(QObject* Sender);
    void bReplaceChkSumClick(QObject* Sender);
    void Timer1Timer(QObject* Sender);

    // Refresh of every value display from Value.
    void UpdateAll(QWidget* source);
    void UpdateFields(QWidget* source);
    void UpdateBinary();
    void UpdateNote();
    void UpdateCharacter();

    // Shows the checksum of a complete message and keeps it in CheckSum.
    void ShowCheckSum(const kavrel::sysex::Evaluation& evaluation);

private:
    void CreateControls();
    void BindEvents();
    void GuardEnter(QWidget* sender);
    void GuardLeave(QWidget* sender);
    void SetCheckSumLook(bool error);
    void Highlight(kavrel::tk::Label* caption, bool red);

    bool activated_ = false;
    bool lineHasCheckSum_ = false; // the current line's last evaluation produced a checksum
};

// The window of the running program; null until it is created.
extern QPointer<TfMain> fMain;
