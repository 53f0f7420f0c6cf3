// The recogniser's entry points: a message's maker, then the first row of its maker that
// fits, checked by the row's layout.
#include "dump/Recognise.h"

#include "dump/RuleFile.h"
#include "dump/RuleIndex.h"
#include "dump/detail/Checking.h"
#include "sysex/Bits.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kavrel::dump {

namespace {

using detail::AddCheck;
using detail::Check;
using detail::Fit;
using detail::SingleOk;
using rules::CompiledRow;
using rules::Ext;
using rules::HeaderEnd;
using rules::Index;
using rules::Layout;
using rules::MakerRows;
using rules::Row;

// The size of the maker ID a message starts with after its F0: 1, 3 (00 xx yy), or 0 when
// it is too short or starts with a status byte.
std::size_t MakerIdSize(const std::uint8_t* m, std::size_t size) {
    if (size < 2 || m[1] >= 0x80)
        return 0;
    if (m[1] != 0x00)
        return 1;
    return size < 4 ? 0 : 3;
}

std::uint32_t MakerKey(const std::uint8_t* m, std::size_t idSize) {
    return idSize == 1 ? m[1] : Ext(m[2], m[3]);
}

void FillMaker(const std::uint8_t* m, std::size_t size, Recognition& r) {
    r.makerIdSize = MakerIdSize(m, size);
    r.makerName = {};
    if (r.makerIdSize == 0)
        return;
    for (std::size_t i = 0; i < r.makerIdSize; ++i)
        r.makerId[i] = m[1 + i];
    r.makerName = MakerName(r.makerId.data(), r.makerIdSize);
}

void Reset(Recognition& r) {
    r.status = Status::Unknown;
    r.convention = {};
    r.title = {};
    r.modelSize = 0;
    r.command.reset();
    r.commandName = {};
    r.formula = Formula::Sum;
    r.checks.clear();
    r.reason = {};
}

bool AllOk(const Recognition& r) {
    for (const ChecksumCheck& c : r.checks) {
        if (!c.ok)
            return false;
    }
    return true;
}

enum class Tried { Next, Settled, Unknown };

// Tries one row whose header may fit: Settled when it decides the message (r filled), Next
// to try the next row, Unknown when the message stays unknown with `why`.
Tried TryRow(const CompiledRow& row, const std::uint8_t* m, std::size_t size, std::size_t idEnd,
             Recognition& r, Reason& why, bool& carriesChecksum) {
    const Row& def = *row.row;
    if (carriesChecksum && def.layout == Layout::NoChecksum)
        return Tried::Next;
    const std::size_t end = HeaderEnd(row, m, size, idEnd, &r);
    if (end == 0)
        return Tried::Next;
    r.formula = def.formula;
    r.checks.clear();
    Reason failed;
    const Fit fit = Check(def, m, size, end, r, failed);
    if (fit == Fit::No) {
        if (def.layout != Layout::NoChecksum) {
            carriesChecksum = true;
            if (why.code == ReasonCode::None)
                why = failed;
        }
        return Tried::Next;
    }
    r.convention = def.name;
    r.title = def.title;
    r.commandName = def.commandName;
    switch (def.layout) {
    case Layout::NoChecksum:
        r.status = Status::None;
        return Tried::Settled;
    case Layout::Unknown: {
        // A row above that matched the header says more than the general statement.
        const Reason stated{ReasonCode::Stated, def.title, def.why, 0, 0};
        const Reason kept = why.code == ReasonCode::None ? stated : why;
        Reset(r);
        r.reason = kept;
        return Tried::Settled;
    }
    default:
        break;
    }
    if (AllOk(r)) {
        r.status = Status::Ok;
        return Tried::Settled;
    }
    if (fit == Fit::Confirm) {
        // A length we do not know: a sum that does not match says nothing about the data.
        why = {ReasonCode::UnknownLength, def.title, {}, 0, size};
        return Tried::Unknown;
    }
    r.status = Status::Bad;
    return Tried::Settled;
}

// The maker's rows: the user's first, then the built-in ones; either may be missing.
using MakerLists = std::array<const MakerRows*, 2>;
MakerLists ListsOf(std::uint32_t key) {
    const RuleSet* user = UserRules();
    return {user != nullptr ? user->index().Find(key) : nullptr, Index().Find(key)};
}

// Calls `visit` with each row of `lists` whose first command byte fits the message, in the
// order Recognise tries them, until it returns true; whether one did.
template <typename Visit>
bool VisitCandidates(const MakerLists& lists, const std::uint8_t* m, std::size_t size,
                     std::size_t idEnd, Visit&& visit) {
    for (const MakerRows* maker : lists) {
        if (maker == nullptr)
            continue;
        for (unsigned candidates = idEnd < size ? maker->byFirst[m[idEnd]] : maker->all;
             candidates != 0; candidates &= candidates - 1) {
            if (visit(maker->rows[static_cast<std::size_t>(
                    bits::CountTrailingZeros(std::uint32_t{candidates}))]))
                return true;
        }
    }
    return false;
}

} // namespace

const char* StatusName(Status status) {
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::Bad:
        return "bad";
    case Status::None:
        return "none";
    case Status::Unknown:
        return "unknown";
    case Status::Unterminated:
        return "unterminated";
    }
    return "unknown";
}

std::optional<std::pair<std::size_t, std::size_t>> Recognition::Range() const {
    if (checks.empty())
        return std::nullopt;
    std::size_t first = checks.front().first, last = checks.front().last;
    for (const ChecksumCheck& c : checks) {
        first = std::min(first, c.first);
        last = std::max(last, c.last);
    }
    return std::make_pair(first, last);
}

const ChecksumCheck* Recognition::Shown() const {
    for (const ChecksumCheck& c : checks) {
        if (!c.ok)
            return &c;
    }
    return checks.empty() ? nullptr : &checks.front();
}

int ChecksumDigits(Formula formula) {
    switch (formula) {
    case Formula::Sum14:
        return 4;
    case Formula::Crc32:
        return 8;
    default:
        return 2;
    }
}

int Recognition::Digits() const {
    return ChecksumDigits(formula);
}

void Recognise(const std::uint8_t* m, std::size_t size, bool terminated, Recognition& r) {
    Reset(r);
    FillMaker(m, size, r);
    if (!terminated) {
        r.status = Status::Unterminated;
        return;
    }
    if (r.makerIdSize == 0) {
        r.reason.code = ReasonCode::TooShortForId;
        return;
    }
    const MakerLists lists = ListsOf(MakerKey(m, r.makerIdSize));
    if (std::all_of(lists.begin(), lists.end(),
                    [](const MakerRows* l) { return l == nullptr || l->rows.empty(); })) {
        r.reason.code = ReasonCode::NoMakerRule;
        return;
    }
    Reason why;
    bool carriesChecksum = false; // a row with a checksum matched the header
    const std::size_t idEnd = 1 + r.makerIdSize;
    Tried tried = Tried::Unknown;
    VisitCandidates(lists, m, size, idEnd, [&](const CompiledRow& row) {
        tried = TryRow(row, m, size, idEnd, r, why, carriesChecksum);
        return tried != Tried::Next;
    });
    if (tried == Tried::Settled)
        return;
    const Reason kept =
        why.code == ReasonCode::None ? Reason{ReasonCode::NoCommandRule, {}, {}, 0, 0} : why;
    Reset(r);
    r.reason = kept;
}

Recognition Recognise(const std::uint8_t* message, std::size_t size, bool terminated) {
    Recognition r;
    Recognise(message, size, terminated, r);
    return r;
}

std::optional<QuickOk> RecogniseOk(const std::uint8_t* m, std::size_t size, bool terminated) {
    const std::size_t idSize = terminated ? MakerIdSize(m, size) : 0;
    if (idSize == 0)
        return std::nullopt;
    // Recognise tries the first row whose header fits before any other.
    const std::size_t idEnd = 1 + idSize;
    std::optional<QuickOk> ok;
    VisitCandidates(ListsOf(MakerKey(m, idSize)), m, size, idEnd, [&](const CompiledRow& row) {
        const std::size_t end = HeaderEnd(row, m, size, idEnd);
        if (end != 0)
            ok = SingleOk(*row.row, m, size, end);
        return end != 0;
    });
    return ok;
}

void RecogniseWith(const FixedMethod& fixed, const std::uint8_t* m, std::size_t size,
                   bool terminated, Recognition& r) {
    Reset(r);
    FillMaker(m, size, r);
    if (!terminated) {
        r.status = Status::Unterminated;
        return;
    }
    // The window's scan: the bytes from the start byte on, up to two before the first F7 that
    // is at least two places (sums) or four places (xor) in; a message's only F7 is its last.
    const std::size_t start = fixed.startByte < 0 ? 0 : static_cast<std::size_t>(fixed.startByte);
    const bool isXor = fixed.method == sysex::Method::XorOfData;
    if (size < 1 || start >= size || size - 1 - start < (isXor ? 4u : 2u)) {
        r.reason.code = ReasonCode::TooShortForMethod;
        return;
    }
    switch (fixed.method) {
    case sysex::Method::SumOfData:
        r.formula = Formula::Sum;
        r.convention = "sum";
        r.title = "sum of data";
        break;
    case sysex::Method::ComplementOfSum:
        r.formula = Formula::Complement;
        r.convention = "roland";
        r.title = "Roland-style";
        break;
    case sysex::Method::XorOfData:
        r.formula = Formula::Xor;
        r.convention = "xor";
        r.title = "XOR";
        break;
    }
    // XOR leaves out the byte at the start (the window's F0).
    AddCheck(r, m, isXor ? start + 1 : start, size - 3, size - 2, 1, false);
    r.status = AllOk(r) ? Status::Ok : Status::Bad;
}

} // namespace kavrel::dump
