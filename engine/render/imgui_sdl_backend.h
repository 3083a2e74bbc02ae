// ImGuiSdlBackend: draws Dear ImGui's draw data with an SDL_Renderer through
// SDL_RenderGeometryRaw, and owns the font atlas texture. Works with every SDL renderer,
// the software one included. Owned by the Renderer; main thread only.
#pragma once

struct ImDrawData;
struct ImFontAtlas;
struct SDL_Renderer;
struct SDL_Texture;

namespace engine {

class ImGuiSdlBackend {
  public:
    explicit ImGuiSdlBackend(SDL_Renderer& renderer) : renderer_(renderer) {}
    ~ImGuiSdlBackend();
    ImGuiSdlBackend(const ImGuiSdlBackend&) = delete;
    ImGuiSdlBackend& operator=(const ImGuiSdlBackend&) = delete;

    // Uploads the atlas (built if needed) and gives it its texture id; false on failure.
    bool CreateFontTexture(ImFontAtlas& atlas);
    void Render(const ImDrawData& data);

  private:
    SDL_Renderer& renderer_;
    SDL_Texture* fontTexture_ = nullptr;
};

}  // namespace engine
