#pragma once
// Unit formatters: values are kept in SI units and shown (and typed) in field units. Number n of
// CFormatManager is one shared formatter: 0 inches with 3 decimals, 1 inches with 2, 2 feet with 2,
// 3 barrels with 1. Text is written with a decimal point whatever the locale; typed text may use a
// decimal comma.
#include <memory>
#include <string>
#include <string_view>

namespace fatigue {

struct ConvertMetersToInch {
    static double ToDisplay(double metres) { return metres / 0.0254; }
    static double FromDisplay(double inches) { return inches * 0.0254; }
};
struct ConvertMetersToFeet {
    static double ToDisplay(double metres) { return metres * 3.28084; }
    static double FromDisplay(double feet) { return feet / 3.28084; }
};
struct ConvertM3ToBbl {
    static double ToDisplay(double m3) { return m3 * 6.28981077; }
    static double FromDisplay(double bbl) { return bbl / 6.28981077; }
};

// Reads the leading number of typed text (blanks, sign, digits, one decimal point or comma);
// false when there is none.
bool ParseNumber(std::string_view text, double& value);

class BaseFormatter {
public:
    virtual ~BaseFormatter() = default;
    // The stored value as display text, unit included.
    virtual std::string Format(double value) const = 0;
    // Display text (with or without the unit) back to the stored value; false when it holds no number.
    virtual bool Parse(std::string_view text, double& value) const = 0;
    // The number alone, as typed in an edit field.
    virtual std::string FormatNumber(double value) const = 0;
};

// Display = value converted, with a number of decimals; no unit.
template <typename C>
class ConvertFormatter : public BaseFormatter {
public:
    explicit ConvertFormatter(int decimals) : decimals_(decimals) {}
    std::string Format(double value) const override { return FormatNumber(value); }
    std::string FormatNumber(double value) const override;
    bool Parse(std::string_view text, double& value) const override {
        double shown = 0;
        if (!ParseNumber(text, shown)) return false;
        value = C::FromDisplay(shown);
        return true;
    }
    int Decimals() const { return decimals_; }

private:
    int decimals_;
};

// As ConvertFormatter, followed by " unit".
template <typename C>
class UnitConvertFormatter : public ConvertFormatter<C> {
public:
    UnitConvertFormatter(int decimals, std::string unit)
        : ConvertFormatter<C>(decimals), unit_(std::move(unit)) {}
    std::string Format(double value) const override { return this->FormatNumber(value) + " " + unit_; }
    const std::string& Unit() const { return unit_; }

private:
    std::string unit_;
};

// Whole inches: "%d in".
struct IntInch {
    static std::string Format(int value) { return std::to_string(value) + " in"; }
};

class CFormatManager {
public:
    enum : int { kInch3 = 0, kInch2 = 1, kFeet = 2, kBarrels = 3 };
    // The shared formatter number n (0..3); n out of range gives number 0.
    static const BaseFormatter& Get(int n);
};

// Implementation of the template's number formatting.
std::string FormatDecimals(double value, int decimals);
template <typename C>
std::string ConvertFormatter<C>::FormatNumber(double value) const {
    return FormatDecimals(C::ToDisplay(value), decimals_);
}

}  // namespace fatigue
