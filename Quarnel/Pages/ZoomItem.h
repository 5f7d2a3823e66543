#pragma once
// One entry of the document page's zoom box.
#include <optional>
#include <string>
#include <variant>

namespace Quarnel {

class ZoomItem;
// What the zoom box can hold as its selection: nothing, a number, an item or typed text.
using ZoomValue = std::variant<std::monostate, double, std::string, ZoomItem>;

class ZoomItem {
  public:
    static constexpr double Tolerance = 0.01;

    explicit ZoomItem(double scale = 0) : scale_(scale) {}
    double Scale() const noexcept { return scale_; }
    void SetScale(double value) noexcept { scale_ = value; }
    std::string DisplayName() const { return Format(scale_); }

    // "125 %": the scale in percent as a whole number.
    static std::string Format(double scale);
    // A number, an item, or text in percent with any one decimal separator ("150 %", "1,5").
    static bool TryParse(const ZoomValue& value, double& scale);

    // Scales within the tolerance are equal. That is no equivalence relation, so there is no
    // hash: lists of items are searched one by one.
    bool operator==(const ZoomItem& other) const noexcept;
    // By scale; NaN sorts first.
    bool operator<(const ZoomItem& other) const noexcept;

  private:
    double scale_;
};

} // namespace Quarnel
