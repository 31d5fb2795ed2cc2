// qen::GadgetDate: a date entry of three number fields (day, month, year) that reads and writes
// a qen::GregorianDate. Typing past a full field continues in the next one; the date does no
// range check of its own (callers use GregorianDate::validRange).
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/types/qenGregorianDate.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetDate : public Gadget {
    QEN_OBJECT(GadgetDate)
public:
    // The three fields as children (day, month, year), each chained to the next.
    GadgetDate();
    ~GadgetDate() override;

    void onRender(Renderer* r) override;
    void onTouch(TouchState* t) override;
    // The year takes the right 45 % less a gap D; day and month share the rest.
    void onLayout() override;

    // The fields show the year (signed 16-bit), month and day (signed 8-bit each) as decimal
    // numbers without leading zeros. No signalChanged.
    void setDate(const GregorianDate& date);
    // The fields read as decimal numbers (leading blanks skipped, up to the first character
    // that cannot continue the number, 0 without one), the year truncated to 16 bits, month
    // and day to 8; the time is 0. No range check.
    GregorianDate getDate() const;
    // Empties the three fields. No signalChanged.
    void clear();

    // The user changed one of the three texts.
    Signal<void()> signalChanged;
    SmartPointer<GadgetTextField> m_day;
    SmartPointer<GadgetTextField> m_month;
    SmartPointer<GadgetTextField> m_year;
};

} // namespace qen
