/*
 * Walks the UI elements in the order the UI system gives them and turns each into shapes and text,
 * choosing the drawing by the element's runtime type. PaintUI sets the opacity and PaintClipped
 * the clip before PaintElement draws, so the drawing code for a single control deals with neither.
 * Expanded drop-down lists and shown tooltips are gathered during that walk and painted after it,
 * outside a scroll list's clip, so later elements cannot cover them. No state is kept between
 * calls. y grows upwards, so the top of a rectangle is r.y + r.height.
 */
#include "engine/render/ui_painter.h"

#include <cmath>

#include "engine/render/figure_painter.h"
#include "engine/render/icon_registry.h"
#include "engine/render/ui_figure.h"
#include "engine/ui/text_wrap.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_scroll_list.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "engine/ui/ui_widgets.h"
#include "engine/world.h"

namespace engine {

namespace {

const Color kPanel{0.12f, 0.14f, 0.18f, 0.92f};
const Color kControl{0.25f, 0.28f, 0.34f, 1};
const Color kControlOff{0.2f, 0.2f, 0.22f, 0.6f};
const Color kAccent{0.95f, 0.65f, 0.15f, 1};
const Color kTextColor = Color::White();
const Color kMuted{0.65f, 0.65f, 0.7f, 1};
constexpr float kFont = 18;

// The anchor is the point of the text's own box that lands on the drawing position: x 0 is its
// left edge, 1 its right edge, and y 0.5 its middle. Use it with AlignedPoint for the same
// alignment; with different ones the text would stick out of the rectangle.
Vec2 AnchorFor(TextAlign align) {
    switch (align) {
        case TextAlign::Left:
            return {0, 0.5f};
        case TextAlign::Right:
            return {1, 0.5f};
        case TextAlign::Center:
            break;
    }
    return {0.5f, 0.5f};
}

// Left and right keep 4 pixels clear of the edge. For a rectangle at x 100 and 200 wide, left
// gives 104, right 296 and centre 200; y is the middle height in each case.
Vec2 AlignedPoint(Rect r, TextAlign align) {
    float x = align == TextAlign::Left    ? r.x + 4
              : align == TextAlign::Right ? r.x + r.width - 4
                                          : r.x + r.width / 2;
    return {x, r.y + r.height / 2};
}

// Lines from the top of the rectangle down, each aligned across it; lines run on below the
// rectangle's bottom when they need to (a scroll list clips them).
void PaintWrappedText(const UIText& text, Rect r, DrawContext& draw) {
    constexpr float kInset = 4;  // as AlignedPoint leaves at the sides
    // Lines are measured at the size they are drawn in, against the width less both insets: a
    // 200-pixel rectangle wraps at 192.
    auto lines = WrapText(text.text, r.width - 2 * kInset, [&](std::string_view line) {
        return draw.MeasureText(line, text.fontSize).x;
    });
    // "Ag" has both a tall letter and one that hangs below the baseline, so the line spacing does
    // not depend on the letters in a particular line.
    float lineHeight = draw.MeasureText("Ag", text.fontSize).y;
    // With y 1 each line hangs from its top edge, so the first one starts exactly at the
    // rectangle's top.
    Vec2 anchor{AnchorFor(text.align).x, 1};
    float y = r.y + r.height;
    for (const std::string& line : lines) {
        draw.Text({AlignedPoint(r, text.align).x, y}, line, text.fontSize, text.color, anchor);
        y -= lineHeight;
    }
}

// A thin bar at the right edge, only while the rows do not all fit.
void PaintScrollBar(const UIScrollList& list, Rect r, DrawContext& draw) {
    float content = list.contentHeight();
    // This also keeps the divisions by content below from dividing by zero.
    if (list.maxScrollOffset() <= 0 || content <= 0) return;
    constexpr float kWidth = 4;
    // The bar takes the share of the height that the visible part takes of the content. A
    // 200-pixel list with 500 pixels of rows gets an 80-pixel bar; at offset 25 its top is 10
    // pixels down, and at offset 300 its bottom meets the list's bottom.
    float height = r.height * r.height / content;
    float top = r.y + r.height - r.height * list.scrollOffset() / content;
    draw.FilledRect({r.x + r.width - kWidth, top - height, kWidth, height}, kMuted);
}

// The sprite's icon, square in the middle of the rectangle, tinted by the image's colour.
void PaintSprite(const UIImage& image, Rect r, DrawContext& draw) {
    float side = std::min(r.width, r.height);
    if (side <= 0) return;
    image.world().Service<IconRegistry>().Draw(image.sprite, draw,
                                               {r.center(), side, 0, false, image.color});
}

// The figure scaled to fit the rectangle, standing in its middle.
void PaintFigure(const UIFigure& figure, Rect r, DrawContext& draw) {
    // The figure is first measured at scale 1 with its origin at zero, so that the bounds can give
    // both the scale and the shift for the real placement.
    FigurePlacement unit{{0, 0}, figure.facing, 1};
    Rect bounds = FigureBounds(RigFor(figure.pose, figure.style, figure.gear, unit), figure.style,
                               figure.gear);
    // Empty bounds would divide by zero below, and an empty rectangle leaves no room to draw in.
    if (bounds.width <= 0 || bounds.height <= 0 || r.width <= 0 || r.height <= 0) return;
    // The tighter direction decides, so the proportions hold: bounds of 2 by 4 in a 100 by 100
    // rectangle give min(50, 25) = 25.
    float scale = std::min(r.width / bounds.width, r.height / bounds.height);
    // The middle of the bounds is not necessarily the figure's origin. Subtracting it, scaled,
    // from the rectangle's centre puts the visible extent in the middle, gear included.
    Vec2 middle = bounds.center() * scale;
    FigurePlacement placement{r.center() - middle, figure.facing, scale};
    DrawFigure(draw, figure.world().Service<IconRegistry>(), figure.pose, figure.style, figure.gear,
               placement);
}

// The first matching cast wins, so a type derived from another one tested here must come before
// its base. An element that matches no branch draws nothing.
void PaintElement(const UIElement& element, DrawContext& draw) {
    Rect r = element.ScreenRect();
    bool on = element.IsInteractable();
    if (const auto* text = dynamic_cast<const UIText*>(&element)) {
        if (text->wrap) {
            PaintWrappedText(*text, r, draw);
        } else {
            draw.Text(AlignedPoint(r, text->align), text->text, text->fontSize, text->color,
                      AnchorFor(text->align));
        }
    } else if (const auto* image = dynamic_cast<const UIImage*>(&element);
               image && !image->sprite.empty()) {
        // With a sprite the icon is drawn whole; fillAmount counts only for the plain rectangle in
        // the next branch.
        PaintSprite(*image, r, draw);
    } else if (image) {
        draw.FilledRect({r.x, r.y, r.width * std::clamp(image->fillAmount, 0.0f, 1.0f), r.height},
                        image->color);
    } else if (const auto* figure = dynamic_cast<const UIFigure*>(&element)) {
        PaintFigure(*figure, r, draw);
    } else if (dynamic_cast<const UIButton*>(&element)) {
        draw.FilledRect(r, on ? kControl : kControlOff);
        draw.RectOutline(r, on ? kAccent : kMuted, 1);
    } else if (const auto* toggle = dynamic_cast<const UIToggle*>(&element)) {
        draw.RectOutline(r, on ? kTextColor : kMuted, 2);
        if (toggle->isOn())
            draw.FilledRect({r.x + 5, r.y + 5, r.width - 10, r.height - 10}, kAccent);
    } else if (const auto* slider = dynamic_cast<const UISlider*>(&element)) {
        // The clamp keeps the knob's centre on the track even when the value lies outside the
        // slider's range.
        float t = std::clamp(slider->normalizedValue(), 0.0f, 1.0f);
        Rect track{r.x, r.y + r.height / 2 - 3, r.width, 6};
        draw.FilledRect(track, kControl);
        draw.FilledRect({track.x, track.y, track.width * t, track.height}, kAccent);
        draw.FilledCircle({r.x + r.width * t, r.y + r.height / 2}, r.height / 2,
                          on ? kTextColor : kMuted);
    } else if (const auto* dropdown = dynamic_cast<const UIDropdown*>(&element)) {
        draw.FilledRect(r, kControl);
        // A null result, when there is no selected text, is drawn as an empty string.
        const std::string* text = dropdown->selectedText();
        draw.Text(AlignedPoint(r, TextAlign::Left), text ? *text : "", kFont, kTextColor,
                  {0, 0.5f});
        draw.Text({r.x + r.width - 12, r.y + r.height / 2}, "▾", kFont, kTextColor);
    } else if (const auto* field = dynamic_cast<const UIInputField*>(&element)) {
        draw.FilledRect(r, {0.05f, 0.06f, 0.08f, 1});
        draw.RectOutline(r, field->isFocused() ? kAccent : kMuted, 1);
        bool empty = field->text().empty();
        std::string shown = empty ? field->placeholder : field->displayText();
        draw.Text(AlignedPoint(r, TextAlign::Left), shown, kFont, empty ? kMuted : kTextColor,
                  {0, 0.5f});
        if (field->isFocused()) {
            // The caret is measured from displayText, the string drawn above, and not from text,
            // so it lines up with what the user sees. The 4 is AlignedPoint's left inset and the 1
            // a small gap.
            float x = r.x + 4 + draw.MeasureText(field->displayText(), kFont).x + 1;
            draw.Line({x, r.y + 6}, {x, r.y + r.height - 6}, kTextColor, 1);
        }
    } else if (const auto* bar = dynamic_cast<const UIProgressBar*>(&element)) {
        draw.FilledRect(r, bar->backColor);
        draw.FilledRect({r.x, r.y, r.width * bar->value(), r.height}, bar->fillColor);
    } else if (const auto* spinner = dynamic_cast<const UISpinner*>(&element)) {
        // The 2 pixels leave room for the outer half of the 3-pixel stroke, which would otherwise
        // cross the rectangle's edge.
        float radius = std::min(r.width, r.height) / 2 - 2;
        draw.Arc(r.center(), radius, -spinner->angle(), 270, kAccent, 3);
    } else if (const auto* tabs = dynamic_cast<const UITabs*>(&element)) {
        for (int i = 0; i < static_cast<int>(tabs->tabs.size()); ++i) {
            Rect header = tabs->HeaderRect(i);
            draw.FilledRect(header, i == tabs->selected() ? kAccent : kControl);
            draw.Text(header.center(), tabs->tabs[i].title, kFont, kTextColor);
        }
    } else if (const auto* stick = dynamic_cast<const UIJoystick*>(&element)) {
        // The ring's size comes from the joystick's radius, not from the rectangle, which only
        // supplies the centre.
        draw.Circle(r.center(), stick->radius, kMuted, 2);
        draw.FilledCircle(r.center() + stick->knob(), stick->radius * 0.4f,
                          stick->pressed() ? kAccent : kControl);
    } else if (dynamic_cast<const UIMessageBox*>(&element)) {
        draw.FilledRect(r, kPanel);
        draw.RectOutline(r, kAccent, 2);
    } else if (const auto* list = dynamic_cast<const UIScrollList*>(&element)) {
        PaintScrollBar(*list, r, draw);
    }
}

// Runs after the element walk, so opacity and clip are no longer those of the drop-down itself.
void PaintList(const UIDropdown& dropdown, DrawContext& draw) {
    for (int i = 0; i < static_cast<int>(dropdown.options.size()); ++i) {
        Rect item = dropdown.ItemRect(i);
        draw.FilledRect(item, i == dropdown.value() ? kAccent : kPanel);
        draw.Text(AlignedPoint(item, TextAlign::Left), dropdown.options[i], kFont, kTextColor,
                  {0, 0.5f});
    }
}

// Inside a scroll list an element shows only within the list; one scrolled out of view is
// not painted at all.
void PaintClipped(const UIElement& element, DrawContext& draw) {
    auto clip = element.ClipRect();
    if (!clip) {
        PaintElement(element, draw);
        return;
    }
    if (element.VisibleRect().empty()) return;
    // The push and pop must stay paired around the drawing, or this list's clip would also cut the
    // elements painted next.
    draw.PushClip(*clip);
    PaintElement(element, draw);
    draw.PopClip();
}

}  // namespace

void PaintUI(const UISystem& ui, DrawContext& draw, Vec2 pointer) {
    std::vector<const UIDropdown*> open;
    std::vector<const UITooltip*> tips;
    for (const UIElement* element : ui.Elements()) {
        float alpha = element->EffectiveAlpha();
        // A fully faded element is skipped before the checks below, so its open list and its
        // tooltip stay hidden too.
        if (alpha <= 0) continue;
        draw.SetOpacity(alpha);
        PaintClipped(*element, draw);
        if (const auto* dropdown = dynamic_cast<const UIDropdown*>(element);
            dropdown && dropdown->isExpanded()) {
            open.push_back(dropdown);
        }
        if (const auto* tip = element->entity().GetComponent<UITooltip>(); tip && tip->isShown())
            tips.push_back(tip);
    }
    // The opacity set for the last painted element is still in force here and would fade the lists
    // and tooltips.
    draw.SetOpacity(1);
    for (const UIDropdown* dropdown : open) PaintList(*dropdown, draw);
    for (const UITooltip* tip : tips) {
        Vec2 size = draw.MeasureText(tip->text, kFont);
        // The box is 12 pixels wider and 8 higher than the text, and sits to the lower right of
        // the pointer. With the pointer at (400, 300) and text of 80 by 18, it starts at (412,
        // 266), measures 92 by 26 and has its top at 292, 8 below the pointer.
        Rect box{pointer.x + 12, pointer.y - size.y - 16, size.x + 12, size.y + 8};
        draw.FilledRect(box, kPanel);
        draw.Text(box.center(), tip->text, kFont, kTextColor);
    }
}

}  // namespace engine
