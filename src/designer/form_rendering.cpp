// Rendering the form: previews of the elements from their real controls,
// the form's background and the selection handles.

#include "designer/form_rendering.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "designer/property_font.h"
#include "designer/property_sheet.h"
#include "platform/gui/controls.h"
#include "platform/gui/drawing.h"
#include "platform/gui/fonts.h"
#include "platform/gui/pictures.h"
#include "platform/gui/windows.h"
#include "values/number_text.h"
#include "values/property_string.h"

namespace {

constexpr std::int32_t Black = platform::RGB(0, 0, 0);
constexpr std::int32_t White = platform::RGB(255, 255, 255);
constexpr std::int32_t Yellow = platform::RGB(255, 255, 0);
constexpr std::int32_t Grey = platform::RGB(128, 128, 128);

// The fonts of the previews made by the last redraw, one slot per preview.
// They are loaded with numbers the platform chooses, so that a slot never
// replaces a font that another part of the program loaded.
std::vector<std::int32_t>& PreviewFonts() {
  static std::vector<std::int32_t> fonts;
  return fonts;
}

std::int64_t Number(std::u16string_view properties, std::u16string_view key) {
  return ParseIntegerText(GetProperty(properties, key));
}

// A colour property; -1 (the control's default) when absent.
std::int32_t ColorOf(std::u16string_view properties, std::u16string_view key) {
  const std::u16string text = GetProperty(properties, key);
  if (text.empty()) return -1;
  return static_cast<std::int32_t>(ParseIntegerText(text) & 0xFFFFFF);
}

std::int32_t TextAlignFlags(std::int64_t align) {
  if (align == 1) return platform::AlignCenter;
  if (align == 2) return platform::AlignRight;
  return 0;
}

std::int32_t ButtonAlignFlags(std::int64_t align) {
  if (align == 0) return platform::AlignLeft;
  if (align == 2) return platform::AlignRight;
  return 0;
}

// A picture drawn directly: black frame, white inside, yellow texts on black.
std::int32_t DrawPlaceholder(std::int32_t w, std::int32_t h, std::u16string_view line1,
                             std::u16string_view line2) {
  const std::int32_t picture = platform::CreatePicture(platform::AnyId, w, h, White);
  if (picture == 0 || !platform::StartDrawing(platform::PictureOutput(picture))) return picture;
  platform::FillBox(0, 0, w, h, Black);
  platform::FillBox(1, 1, w - 2, h - 2, White);
  platform::DrawText(2, 2, line1, Yellow, Black);
  if (!line2.empty()) platform::DrawText(2, 30, line2, Yellow, Black);
  platform::StopDrawing();
  return picture;
}

std::u16string DateMask(std::int64_t mask) {
  switch (mask) {
    case 1: return u"%dd.%mm.%yyyy %hh:%ii:%ss";
    case 2: return u"%dd.%mm.%yyyy %hh:%ii";
    case 3: return u"%dd.%mm.%yyyy";
    case 4: return u"%hh:%ii:%ss";
    case 5: return u"%hh:%ii";
    case 6: return u"%dd.%mm.%yy";
    default: return u"";
  }
}

void ApplyFont(std::int32_t control, std::int32_t font) {
  if (control != 0 && font != 0) platform::SetControlFont(control, font);
}

void ApplyColors(std::int32_t control, std::u16string_view a) {
  if (control == 0) return;
  platform::SetControlColor(control, platform::FrontColor, ColorOf(a, u"FC"));
  platform::SetControlColor(control, platform::BackColor, ColorOf(a, u"BG"));
}

std::uint64_t previewControlsMade = 0;

// The controls that make the previews of one redraw, kept from one preview
// to the next: one per kind, creation flags and whether a font is given.
// Making, showing and freeing a control cost about as much as painting it,
// and within a redraw no event reaches a control, so a kept control shows
// just what is set on it for the preview at hand: its size, text, state,
// colours and font are all set for every preview (a font only where one is
// given, which is why that is part of the key). An edit field is kept only
// while its text fits it (a wider text is scrolled by what the field did
// before); kinds whose look depends on what they did before in other ways
// (a centred check box waits for its layout) are made afresh each time.
class PreviewControls {
 public:
  PreviewControls() = default;
  PreviewControls(const PreviewControls&) = delete;
  PreviewControls& operator=(const PreviewControls&) = delete;
  ~PreviewControls() {
    for (const auto& [key, control] : controls_) platform::FreeControl(control);
  }
  // The kept control for the key, sized W x H at the form window's corner;
  // 0 when there is none yet.
  std::int32_t Find(std::int32_t typeId, std::int32_t flags, bool font, std::int32_t w,
                    std::int32_t h) {
    auto it = controls_.find({typeId, flags, font});
    if (it == controls_.end() || !platform::IsControl(it->second)) return 0;
    if (platform::ControlWidth(it->second) != w || platform::ControlHeight(it->second) != h)
      platform::ResizeControl(it->second, 0, 0, w, h);
    return it->second;
  }
  // Keeps a control just made in place of the one kept for the key, which
  // is freed; 0 is not kept.
  std::int32_t Keep(std::int32_t typeId, std::int32_t flags, bool font, std::int32_t control) {
    if (control != 0) {
      ++previewControlsMade;
      std::int32_t& slot = controls_[{typeId, flags, font}];
      if (slot != 0 && slot != control) {
        colors_.erase(slot);
        platform::FreeControl(slot);
      }
      slot = control;
      colors_.erase(control);  // a new control shows no colours of an earlier one
    }
    return control;
  }
  // Whether the kept control shows these colours already, from an earlier
  // preview; they are the ones it shows from now on. Setting the colours it
  // shows again would change nothing but cost two palette changes.
  bool ShowsColors(std::int32_t control, std::int32_t front, std::int32_t back) {
    const auto [it, first] = colors_.try_emplace(control, front, back);
    if (first) return false;
    const bool same = it->second == std::pair{front, back};
    it->second = {front, back};
    return same;
  }

 private:
  std::map<std::tuple<std::int32_t, std::int32_t, bool>, std::int32_t> controls_;
  std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> colors_;
};

// The control's picture at W x H; the control stays. The control is
// rendered by itself at its own size, so the picture does not depend on the
// window's size or on what covers the control.
std::int32_t GrabKeptControl(std::int32_t control, std::int32_t w, std::int32_t h) {
  std::int32_t picture = platform::GrabControl(platform::AnyId, control);
  if (picture != 0 && (platform::PictureWidth(picture) != w || platform::PictureHeight(picture) != h))
    platform::ResizePicture(picture, w, h);
  return picture;
}

// A date picker in the element's colours.
std::int32_t PreviewDateField(std::int32_t window, const FormElement& e, std::int32_t w, std::int32_t h) {
  using namespace platform;
  const std::u16string& a = e.attributes;
  const bool mayBeEmpty = Number(a, u"ZA") == 1;
  const std::int32_t c = CreateDatePicker(AnyId, window, 0, 0, w, h,
                                          DateMask(Number(a, u"MASK")),
                                          mayBeEmpty ? DateCheckBox : 0);
  if (c == 0) return 0;
  SetControlColor(c, BackColor, ColorOf(a, u"BG"));
  SetControlColor(c, FrontColor, ColorOf(a, u"FC"));
  SetControlColor(c, TitleBackColor, ColorOf(a, u"TBG"));
  SetControlColor(c, TitleFrontColor, ColorOf(a, u"TFC"));
  SetControlColor(c, GrayTextColor, ColorOf(a, u"GDC"));
  return GrabGadgetImage(window, w, h, c);
}

// The sub-form's frame with its name and the form it shows.
std::int32_t PreviewSubForm(std::int32_t window, const FormElement& e, std::int32_t w, std::int32_t h) {
  using namespace platform;
  const std::u16string& a = e.attributes;
  const std::u16string name = GetProperty(a, u"NAME");
  const std::int64_t rand = Number(a, u"RAND");
  const std::int32_t border = rand == 1 ? BorderFlat
                              : rand == 2 ? BorderRaised
                              : rand == 3 ? BorderSunken
                                          : 0;
  const std::int32_t box = CreateContainer(AnyId, window, 0, 0, w, h, border);
  if (box == 0) return 0;
  CreateLabel(AnyId, Parent(window, box), 0, 0, w, 20,
              u"[" + name + u"] - [" + GetProperty(a, u"SUBNAME") + u"]");
  return GrabGadgetImage(window, w, h, box);  // frees the label with its container
}

// A label, a kept one where one of its kind and size serves.
std::int32_t PreviewLabel(std::int32_t window, const FormElement& e, std::int32_t w, std::int32_t h,
                          std::int32_t font, PreviewControls& kept) {
  using namespace platform;
  const std::u16string& a = e.attributes;
  const std::u16string caption = GetProperty(a, u"CAPTION");
  const std::int32_t flags = TextAlignFlags(Number(a, u"ALIGN")) |
                             (Number(a, u"OUTLINE") != 0 ? BorderSunken : 0);
  std::int32_t c = kept.Find(e.typeId, flags, font != 0, w, h);
  if (c != 0) SetControlText(c, caption);
  else c = kept.Keep(e.typeId, flags, font != 0, CreateLabel(AnyId, window, 0, 0, w, h, caption, flags));
  if (c == 0) return 0;
  const std::int32_t front = ColorOf(a, u"FC");
  const std::int32_t back = ColorOf(a, u"BG");
  if (!kept.ShowsColors(c, front, back)) {
    SetControlColor(c, FrontColor, front);
    SetControlColor(c, BackColor, back);
  }
  ApplyFont(c, font);
  return GrabKeptControl(c, w, h);
}

// A button or a toggle button, kept where one serves.
std::int32_t PreviewButton(std::int32_t window, const FormElement& e, std::int32_t w, std::int32_t h,
                           std::int32_t font, PreviewControls& kept) {
  using namespace platform;
  const std::u16string& a = e.attributes;
  const std::u16string caption = GetProperty(a, u"CAPTION");
  const std::int32_t flags = ButtonAlignFlags(Number(a, u"ALIGN"));
  std::int32_t c = kept.Find(e.typeId, flags, font != 0, w, h);
  if (c != 0)
    SetControlText(c, caption);
  else
    c = kept.Keep(e.typeId, flags, font != 0,
                  e.typeId == ElementTypeId(ElementType::Button) ? CreateButton(AnyId, window, 0, 0, w, h, caption, flags)
                                 : CreateToggleButton(AnyId, window, 0, 0, w, h, caption, flags));
  if (c == 0) return 0;
  if (e.typeId == ElementTypeId(ElementType::ToggleButton)) SetControlState(c, Number(a, u"DVALUE") != 0 ? 1 : 0);
  ApplyFont(c, font);
  return GrabKeptControl(c, w, h);
}

// The element's picture at the element's size, in its border.
std::int32_t PreviewImageButton(std::int32_t window, const FormElement& e, std::int32_t w, std::int32_t h) {
  using namespace platform;
  const std::u16string& a = e.attributes;
  const std::int64_t rand = Number(a, u"RAND");
  const std::int32_t border = rand == 2 ? BorderRaised : rand == 3 ? BorderSunken : 0;
  const std::int32_t img = static_cast<std::int32_t>(Number(a, u"IMG"));
  std::int32_t copy = 0;
  if (img != 0 && IsPicture(img)) {
    copy = CopyPicture(img, AnyId);
    if (copy != 0) ResizePicture(copy, w, h);
  }
  const std::int32_t c = CreatePictureView(AnyId, window, 0, 0, w, h, copy, border);
  const std::int32_t preview = c == 0 ? 0 : GrabGadgetImage(window, w, h, c);
  if (copy != 0) FreePicture(copy);
  return preview;
}

// A check box; a centred one is made anew each time.
std::int32_t PreviewCheckBox(std::int32_t window, const FormElement& e, std::int32_t w, std::int32_t h,
                             std::int32_t font, PreviewControls& kept) {
  using namespace platform;
  const std::u16string& a = e.attributes;
  const std::u16string caption = GetProperty(a, u"CAPTION");
  const std::int32_t flags = TextAlignFlags(Number(a, u"ALIGN"));
  if (flags == AlignCenter) {
    const std::int32_t c = CreateCheckBox(AnyId, window, 0, 0, w, h, caption, flags);
    if (c == 0) return 0;
    SetControlState(c, Number(a, u"DVALUE") != 0 ? 1 : 0);
    ApplyFont(c, font);
    return GrabGadgetImage(window, w, h, c);
  }
  std::int32_t c = kept.Find(e.typeId, flags, font != 0, w, h);
  if (c != 0) SetControlText(c, caption);
  else c = kept.Keep(e.typeId, flags, font != 0, CreateCheckBox(AnyId, window, 0, 0, w, h, caption, flags));
  if (c == 0) return 0;
  SetControlState(c, Number(a, u"DVALUE") != 0 ? 1 : 0);
  ApplyFont(c, font);
  return GrabKeptControl(c, w, h);
}

// An edit field showing the field it stands for.
std::int32_t PreviewEditField(std::int32_t window, const FormElement& e, std::int32_t w, std::int32_t h,
                              std::int32_t font, PreviewControls& kept) {
  using namespace platform;
  const std::u16string& a = e.attributes;
  const std::u16string field = u"[" + GetProperty(a, u"RFIELD") + u"]";
  const std::int32_t flags = Number(a, u"OUTLINE") != 0 ? BorderSunken : Borderless;
  const bool disabled = Number(a, u"ENABLED") == 0 && !GetProperty(a, u"ENABLED").empty();
  const std::int32_t front = ColorOf(a, u"FC");
  const std::int32_t back = ColorOf(a, u"BG");
  // A kept field serves only while its text fits: a wider text is
  // scrolled from where the field's last painting left it.
  if (std::int32_t c = kept.Find(e.typeId, flags, font != 0, w, h); c != 0) {
    SetControlText(c, field);
    if (!kept.ShowsColors(c, front, back)) {
      SetControlColor(c, FrontColor, front);
      SetControlColor(c, BackColor, back);
    }
    DisableControl(c, disabled);
    ApplyFont(c, font);
    if (EditTextFits(c)) return GrabKeptControl(c, w, h);
  }
  const std::int32_t c = CreateEdit(AnyId, window, 0, 0, w, h, field, flags);
  if (c == 0) return 0;
  ApplyColors(c, a);
  if (disabled) DisableControl(c, true);
  ApplyFont(c, font);
  if (!EditTextFits(c)) return GrabGadgetImage(window, w, h, c);
  kept.Keep(e.typeId, flags, font != 0, c);
  kept.ShowsColors(c, front, back);
  return GrabKeptControl(c, w, h);
}

// The preview of one element, W x H, made in the form window.
std::int32_t MakePreview(std::int32_t window, const FormElement& e, std::int32_t w,
                         std::int32_t h, std::int32_t font, PreviewControls& kept) {
  using namespace platform;
  const std::u16string& a = e.attributes;
  const std::u16string name = GetProperty(a, u"NAME");
  const std::u16string field = u"[" + GetProperty(a, u"RFIELD") + u"]";
  switch (static_cast<ElementType>(e.typeId)) {
    case ElementType::DateField:
      return PreviewDateField(window, e, w, h);
    case ElementType::SubForm:
      return PreviewSubForm(window, e, w, h);
    case ElementType::TableView:
      return DrawPlaceholder(w, h, u"[" + name + u"] SQL:" + GetProperty(a, u"RS"), u"");
    case ElementType::Label:
      return PreviewLabel(window, e, w, h, font, kept);
    case ElementType::Button:
    case ElementType::ToggleButton:
      return PreviewButton(window, e, w, h, font, kept);
    case ElementType::ImageButton:
      return PreviewImageButton(window, e, w, h);
    case ElementType::CheckBox:
      return PreviewCheckBox(window, e, w, h, font, kept);
    case ElementType::EditField:
      return PreviewEditField(window, e, w, h, font, kept);
    case ElementType::ComboField:
    case ElementType::SearchField: {
      const std::int32_t c = CreateComboBox(AnyId, window, 0, 0, w, h, Editable);
      if (c == 0) return 0;
      SetControlText(c, field);
      ApplyFont(c, font);
      return GrabGadgetImage(window, w, h, c);
    }
    default:
      return DrawPlaceholder(w, h, u"[" + name + u"]/" + field, u"Type " + e.typeName);
  }
}

// Whether the kind's preview shows the element's name: for the others the
// name is no part of how the element looks.
bool PreviewShowsName(std::int32_t typeId) {
  switch (static_cast<ElementType>(typeId)) {
    case ElementType::EditField:
    case ElementType::ComboField:
    case ElementType::ToggleButton:
    case ElementType::DateField:
    case ElementType::CheckBox:
    case ElementType::Button:
    case ElementType::ImageButton:
    case ElementType::Label:
    case ElementType::SearchField:
      return false;
    default:
      return true;
  }
}

// What an element's preview depends on: its kind and its properties (its
// size among them) but for its place, and for its name where the preview
// does not show it. Elements with the same key look alike.
std::u16string LookKey(const FormElement& e, std::u16string_view attributes) {
  std::u16string key = SetProperty(SetProperty(attributes, u"X", u""), u"Y", u"");
  if (!PreviewShowsName(e.typeId)) key = SetProperty(key, u"NAME", u"");
  key += u'\n';
  key += FormatIntegerText(e.typeId);
  key += u'\n';
  key += e.typeName;
  return key;
}

std::uint64_t previewsMade = 0;

}  // namespace

std::int32_t GrabGadgetImage(std::int32_t window, std::int32_t width, std::int32_t height,
                             std::int32_t control) {
  std::int32_t picture = 0;
  if (control != 0 && platform::IsControl(control)) {
    picture = GrabKeptControl(control, width, height);
    platform::FreeControl(control);
  } else {
    picture = platform::GrabWindowArea(platform::AnyId, window, 0, 0, width, height);
  }
  return picture;
}

namespace {
std::uint64_t redrawCount = 0;
}  // namespace

std::uint64_t FormRedrawCount() { return redrawCount; }

std::uint64_t FormPreviewsMade() { return previewsMade; }

std::uint64_t FormPreviewControlsMade() { return previewControlsMade; }

std::int32_t RedrawForm(DesignerState& state) {
  using namespace platform;
  ++redrawCount;
  const std::u16string& form = state.formAttributes;
  const auto formW = static_cast<std::int32_t>(Number(form, u"W"));
  const auto formH = static_cast<std::int32_t>(Number(form, u"H"));
  ResizeControl(DrawingSurface, 0, 0, formW, formH);
  HideControl(DrawingSurface, true);

  // Elements that look alike share one rendering in a redraw: each of the
  // others gets a copy of the picture made for the first, which is what its
  // own control would have given (rows of like fields are common in forms,
  // and a rendering costs a control's making, painting and freeing).
  std::map<std::u16string, std::int32_t> made;
  std::vector<std::int32_t>& fonts = PreviewFonts();
  std::size_t slot = 0;
  {
    PreviewControls kept;  // freed before the surface is shown again
    for (FormElement& e : state.elements) {
      if (e.preview != 0 && IsPicture(e.preview)) continue;
      std::u16string work = e.attributes;
      auto w = static_cast<std::int32_t>(Number(work, u"W"));
      auto h = static_cast<std::int32_t>(Number(work, u"H"));
      if (w < 1) {
        w = 1;
        work = SetProperty(work, u"W", u"1");
      }
      if (h < 1) {
        h = 1;
        work = SetProperty(work, u"H", u"1");
      }
      e.attributes = work;
      // The element's own size fields follow its properties.
      e.width = w;
      e.height = h;
      std::u16string key = LookKey(e, work);
      if (auto alike = made.find(key); alike != made.end() && IsPicture(alike->second)) {
        e.preview = CopyPicture(alike->second, AnyId);
        if (e.preview != 0) continue;
      }
      if (slot < fonts.size() && fonts[slot] != 0) FreeFont(fonts[slot]);
      if (slot >= fonts.size()) fonts.push_back(0);
      fonts[slot] = LoadPropertyFont(GetProperty(work, u"FONT"));
      const std::int32_t font = fonts[slot++];
      ++previewsMade;
      e.preview = MakePreview(state.formWindow, e, w, h, font, kept);
      if (e.preview != 0) made.emplace(std::move(key), e.preview);
    }
  }

  HideControl(DrawingSurface, false);
  if (StartDrawing(SurfaceOutput(DrawingSurface))) {
    FillBox(0, 0, formW, formH, ColorOf(form, u"BG") < 0 ? White : ColorOf(form, u"BG"));
    for (const FormElement& e : state.elements)
      if (e.preview != 0 && IsPicture(e.preview))
        DrawPicture(e.preview, static_cast<std::int32_t>(Number(e.attributes, u"X")),
                    static_cast<std::int32_t>(Number(e.attributes, u"Y")));
    for (const SelectionHandle& handle : state.handles) {
      FillBox(handle.x - 4, handle.y - 4, 8, 8, White);
      FillBox(handle.x - 3, handle.y - 3, 6, 6, Grey);
    }
    StopDrawing();
  }
  FillPropertyGrid(state);
  SetActiveControl(DrawingSurface);
  return 0;
}
