// Renderer: draws a World's frame with SDL2 — the main camera's view of every Visual2D, then
// the UI model — into a window or, by default, into an off-screen image that needs no display
// at all. Text uses the DejaVu Sans font (Latin, Turkish included) through Dear ImGui's font
// atlas. Frames can be read back pixel by pixel and saved as PNG screenshots.
// Main thread only; one Renderer per World.
#pragma once

#include <memory>
#include <string>

#include "engine/math.h"
#include "engine/ui/ui_types.h"

struct ImGuiContext;
struct ImFont;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Window;

namespace engine {

class ImGuiSdlBackend;
class World;

struct RendererOptions {
    int width = 1280;
    int height = 720;
    // A window (needs a video driver: a display, Xvfb, or SDL's dummy driver); else off screen.
    bool window = false;
    std::string title = "Velmora";
    std::string fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    float fontPixels = 32;
};

class Renderer {
  public:
    // Throws std::runtime_error when SDL cannot make the window or the renderer.
    explicit Renderer(RendererOptions options = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws one frame of `world` (not shown until Present).
    void RenderFrame(World& world);
    // Shows the frame in the window; nothing off screen.
    void Present();

    // The colour of a pixel of the last frame, from the bottom-left corner.
    Color ReadPixel(int x, int y) const;
    // Saves the last frame; false (with the reason in `error`) when it cannot be written.
    bool SaveScreenshot(const std::string& path, std::string* error = nullptr) const;

    Vec2 size() const;
    SDL_Window* window() const { return window_; }
    bool hasFont() const { return hasFont_; }

  private:
    RendererOptions options_;
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    ImFont* font_ = nullptr;
    bool hasFont_ = false;
    std::unique_ptr<ImGuiSdlBackend> backend_;
};

}  // namespace engine
