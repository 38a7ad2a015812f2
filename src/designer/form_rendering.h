#pragma once
// Drawing the form on the drawing surface: the form's background, a preview
// picture of every element and the handles of the selected element.
//
// What must stay true:
// 1. An element's `preview` is a W x H picture of the element as the form
//    will show it, made from a real control of its kind (or drawn directly
//    for the kinds that have none), and it is made only when the element has
//    none; whoever changes how an element looks frees its preview.
// 2. Making a preview takes no events: the control is rendered directly, so
//    nothing meant for the main loop or for another wait is consumed.
// 3. The fonts of the previews of one redraw live until the next redraw.
// 4. Labels, buttons, toggle buttons and check boxes that are not centred
//    are rendered from a control kept for the rest of the redraw (one per
//    kind, creation flags and whether a font is given) with all of the
//    element's properties set on it, which gives the pixels a control made
//    for it alone would; the kept controls are freed before the surface is
//    painted.
// 5. Elements that look alike (the same kind and properties but for their
//    place, and their name where the preview does not show it) get copies of
//    one rendering made in the same redraw.

#include <cstdint>

#include "designer/designer_state.h"

// Renders the window's inner area (0, 0, width, height), or the control's
// own area when a control is given, into a new picture and frees the
// control. Result: the picture, 0 when it cannot be made.
std::int32_t GrabGadgetImage(std::int32_t window, std::int32_t width, std::int32_t height,
                             std::int32_t control);

// Makes the missing previews, paints the surface and refills the property
// sheet. Result 0.
std::int32_t RedrawForm(DesignerState& state);
// How often RedrawForm has run in this process: each run paints the whole
// surface and refills the sheet, so the count pins how often that happens.
std::uint64_t FormRedrawCount();
// How many previews have been rendered in this process (the copies given to
// elements that look alike not counted).
std::uint64_t FormPreviewsMade();
// How many controls kept for the previews of a redraw have been made in
// this process: labels, buttons, toggle buttons and check boxes that are
// not centred are made once per redraw for each kind, creation flags and
// whether a font is given, and shown with each such element's properties.
std::uint64_t FormPreviewControlsMade();
