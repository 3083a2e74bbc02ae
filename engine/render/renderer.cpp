/*
 * Turns one frame of a World into Dear ImGui draw commands and lets the SDL backend execute them
 * on a window or an RGBA surface. The constructor builds the chain in dependency order: SDL
 * target, SDL renderer, ImGui context, font, backend. RenderFrame records the camera's visuals and
 * then the UI into one background draw list, and only afterwards clears the target and submits.
 * ReadPixel and SaveScreenshot read back what that left in the target.
 */
#include "engine/render/renderer.h"

#include <SDL.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/input/input.h"
#include "engine/render/camera2d.h"
#include "engine/render/imgui_sdl_backend.h"
#include "engine/render/ui_painter.h"
#include "engine/render/visual2d.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"

namespace engine {

namespace {

// Latin with its extensions (Turkish ğ, ı, İ, ş), punctuation, arrows and geometric shapes.
const ImWchar kGlyphRanges[] = {0x0020, 0x024F, 0x2010, 0x205E, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0};

// SDL keeps only its latest error message, so call this right after the failing SDL call.
[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

// Sets the ImGui context for a scope and puts the previous one back.
class ImGuiScope {
  public:
    // The initializer reads the current context before the body replaces it; the destructor
    // restores it even when an exception leaves the scope.
    explicit ImGuiScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~ImGuiScope() { ImGui::SetCurrentContext(previous_); }

  private:
    ImGuiContext* previous_;
};

}  // namespace

Renderer::Renderer(RendererOptions options) : options_(std::move(options)) {
    if (options_.width <= 0 || options_.height <= 0)
        throw std::runtime_error("renderer: empty size");
    if (options_.window) {
        // Wayland cannot be reached without a runtime folder, and its library says so on
        // stderr while SDL probes it; SDL_VIDEODRIVER, when set, chooses alone.
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (!asked && !std::getenv("XDG_RUNTIME_DIR"))
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,KMSDRM");
        // With SDL_VIDEODRIVER unset, a failure is reported as plain "no display"; with it set,
        // SDL's own reason is kept.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            if (!asked) throw std::runtime_error("no display");
            Fail("SDL video");
        }
        // Without a display SDL falls back to a driver that draws nowhere; a window there would
        // run unseen, so only an explicit SDL_VIDEODRIVER may choose it.
        const std::string_view driver = SDL_GetCurrentVideoDriver();
        // The whole string is compared: "dummy" lets the dummy driver through, a list such as
        // "x11,dummy" does not.
        if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked))
            throw std::runtime_error("no display");
        window_ =
            SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             options_.width, options_.height, SDL_WINDOW_SHOWN);
        if (!window_) Fail("SDL window");
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    } else {
        // RGBA32 means the bytes lie in R, G, B, A order on any endianness.
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, options_.width, options_.height, 32,
                                                  SDL_PIXELFORMAT_RGBA32);
        if (!surface_) Fail("SDL surface");
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
    }
    if (!renderer_) Fail("SDL renderer");
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);

    imgui_ = ImGui::CreateContext();
    // CreateContext leaves an already current context in place, so without this scope a second
    // Renderer would set up the first one's fonts.
    ImGuiScope scope(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files into the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    std::error_code ec;
    if (std::filesystem::exists(options_.fontPath, ec)) {
        // ImGui keeps the pointer to the ranges until the atlas is built, so they must be static
        // data.
        font_ = io.Fonts->AddFontFromFileTTF(options_.fontPath.c_str(), options_.fontPixels,
                                             nullptr, kGlyphRanges);
    }
    // Taken before the fallback, so hasFont() tells whether the configured font was loaded.
    hasFont_ = font_ != nullptr;
    if (!font_) font_ = io.Fonts->AddFontDefault();  // ASCII only, but text still shows
    backend_ = std::make_unique<ImGuiSdlBackend>(*renderer_);
    if (!backend_->CreateFontTexture(*io.Fonts)) Fail("font texture");
}

// Teardown reverses construction: the backend was built on the renderer, and the renderer draws
// into the surface or window. Only the window path started SDL's subsystems, so only it quits
// them.
Renderer::~Renderer() {
    backend_.reset();
    if (imgui_) ImGui::DestroyContext(imgui_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
    if (window_) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
}

Vec2 Renderer::size() const {
    int w = options_.width, h = options_.height;
    // The output can differ from the requested size; if the query fails, the option values stay.
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

void Renderer::RenderFrame(World& world) {
    ImGuiScope scope(imgui_);
    Vec2 pixels = size();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {pixels.x, pixels.y};
    // ImGui wants a positive time step, but a World whose time stands still reports 0.
    io.DeltaTime = std::max(static_cast<float>(world.time().deltaTime()), 1e-4f);
    ImGui::NewFrame();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();

    Color background = Color::Black();
    if (Camera2D* camera = Camera2D::Main(world)) {
        // Stored before the camera is asked for its scale and centre, so both can use this frame's
        // size.
        camera->pixelSize = pixels;
        background = camera->background;
        float ppu = camera->pixelsPerUnit();
        // Puts the camera's centre mid-screen: at 1280x720, 60 pixels a unit and centre (2, 1),
        // the offset is (520, 300), and 2 * 60 + 520 = 640.
        Vec2 offset = Vec2{pixels.x / 2, pixels.y / 2} - camera->center() * ppu;
        DrawContext draw(list, font_, {ppu, ppu}, offset, pixels.y);
        std::vector<Visual2D*> visuals;
        for (Visual2D* v : world.FindObjectsOfType<Visual2D>()) {
            if (v->isActiveAndEnabled()) visuals.push_back(v);
        }
        // Lower orders are drawn first and end up beneath; stability keeps equal orders in the
        // sequence the World returned them.
        std::stable_sort(visuals.begin(), visuals.end(), [](const Visual2D* a, const Visual2D* b) {
            return a->sortingOrder < b->sortingOrder;
        });
        for (const Visual2D* v : visuals) v->Draw(draw);
    }
    // Recorded after the visuals, so the UI covers them; it is drawn even when there is no main
    // camera.
    if (UISystem* ui = world.FindService<UISystem>()) {
        ui->screenSize = pixels;
        // Each axis scales separately, so a canvas of another aspect ratio is stretched rather
        // than letterboxed.
        Vec2 scale{pixels.x / ui->canvasSize.x, pixels.y / ui->canvasSize.y};
        DrawContext draw(list, font_, scale, {}, pixels.y);
        Vec2 pointer{};
        if (Input* input = world.FindService<Input>())
            pointer = ui->ScreenToCanvas(input->mousePosition());
        PaintUI(*ui, draw, pointer);
    }
    ImGui::Render();

    auto byte = [](float v) {
        // Clamping keeps the cast within a byte and adding 0.5 rounds: 0.5 becomes 128.
        return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    SDL_SetRenderDrawColor(renderer_, byte(background.r), byte(background.g), byte(background.b),
                           255);
    SDL_RenderClear(renderer_);
    backend_->Render(*ImGui::GetDrawData());
}

void Renderer::Present() {
    // In window mode read pixels back before this call, as SDL leaves the back buffer undefined
    // after presenting.
    if (window_) SDL_RenderPresent(renderer_);
}

Color Renderer::ReadPixel(int x, int y) const {
    Vec2 pixels = size();
    int h = static_cast<int>(pixels.y);
    if (x < 0 || y < 0 || x >= static_cast<int>(pixels.x) || y >= h) return Color::Clear();
    // SDL counts rows from the top: with a height of 720, y = 0 reads row 719.
    SDL_Rect one{x, h - 1 - y, 1, 1};
    Uint8 rgba[4] = {};
    if (SDL_RenderReadPixels(renderer_, &one, SDL_PIXELFORMAT_RGBA32, rgba, 4) != 0)
        return Color::Clear();
    return {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f};
}

bool Renderer::SaveScreenshot(const std::string& path, std::string* error) const {
    Vec2 pixels = size();
    int w = static_cast<int>(pixels.x), h = static_cast<int>(pixels.y);
    // The cast comes first so that the whole product is computed in size_t.
    std::vector<Uint8> rgba(static_cast<size_t>(w) * h * 4);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), w * 4) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;  // a screenshot is opaque
    if (!stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4)) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace engine
