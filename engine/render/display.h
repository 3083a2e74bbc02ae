// Display: shows one World — after each frame (the frame-end step) it renders through its
// Renderer and presents the frame; with a window it also feeds the window's events to Input
// at the start of each frame and quits the application when the window is closed.
// World::Service<Display>(); nothing is shown until Open. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/render/renderer.h"

namespace engine {

class World;

class Display {
  public:
    explicit Display(World& world);

    // Throws std::runtime_error when SDL cannot open it (no display for a window).
    Renderer& Open(RendererOptions options = {});
    // Shows this world through a renderer that another world's Display opened (the same window
    // and its events), while that world does not run: a scene played inside the window of the
    // program's screens. The owner keeps the renderer; it must outlive this world.
    Renderer& Share(Renderer& renderer);
    Renderer* renderer() const { return renderer_; }

    // Saves the next rendered frame as PNG (errors are logged).
    void CaptureScreenshot(std::string path) { screenshot_ = std::move(path); }

  private:
    void EndFrame();

    void FeedWindowEvents();

    World& world_;
    std::unique_ptr<Renderer> owned_;
    Renderer* renderer_ = nullptr;
    std::string screenshot_;
};

}  // namespace engine
