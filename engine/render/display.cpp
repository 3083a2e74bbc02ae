/*
 * Ties one world to a renderer. The constructor hooks the frame-end phase, but that callback does
 * nothing until Open or Share has set `renderer_`; from then on each frame is rendered, presented
 * and, on request, saved. With a window, an Input source also drains SDL's event queue.
 */
#include "engine/render/display.h"

#include <SDL.h>

#include "engine/input/input.h"
#include "engine/render/sdl_input.h"
#include "engine/world.h"

namespace engine {

Display::Display(World& world) : world_(world) {
    world_.AddFrameCallback(FramePhase::FrameEnd, [this] { EndFrame(); });
}

Renderer& Display::Open(RendererOptions options) {
    // Read before `options` is moved into the Renderer.
    bool window = options.window;
    owned_ = std::make_unique<Renderer>(std::move(options));
    renderer_ = owned_.get();
    if (window) FeedWindowEvents();
    return *renderer_;
}

Renderer& Display::Share(Renderer& renderer) {
    owned_.reset();
    renderer_ = &renderer;
    if (renderer.window()) FeedWindowEvents();
    return renderer;
}

void Display::FeedWindowEvents() {
    SDL_StartTextInput();
    world_.Service<Input>().AddSource([this](Input& input) {
        if (!renderer_ || !renderer_->window()) return;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (FeedSdlEvent(event, input, renderer_->size())) world_.application().Quit();
        }
    });
}

void Display::EndFrame() {
    if (!renderer_) return;
    renderer_->RenderFrame(world_);
    renderer_->Present();
    if (screenshot_.empty()) return;
    std::string error;
    if (!renderer_->SaveScreenshot(screenshot_, &error))
        world_.log().Error("screenshot: {}", error);
    // Cleared after a failed save too, so a bad path is tried once and not on every frame.
    screenshot_.clear();
}

}  // namespace engine
