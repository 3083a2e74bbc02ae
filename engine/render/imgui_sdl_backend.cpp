/*
 * Draws ImGui's geometry through an SDL renderer and owns the font atlas texture.
 * CreateFontTexture has to succeed before text is rendered, because it gives the atlas the texture
 * id that Render later casts back to an SDL_Texture. Render replays the commands in list order,
 * which keeps later shapes on top.
 */
#include "engine/render/imgui_sdl_backend.h"

#include <SDL.h>
#include <imgui.h>

namespace engine {

// The texture belongs to the SDL renderer, so this object must be destroyed before that renderer.
ImGuiSdlBackend::~ImGuiSdlBackend() {
    if (fontTexture_) SDL_DestroyTexture(fontTexture_);
}

bool ImGuiSdlBackend::CreateFontTexture(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    if (!pixels) return false;
    SDL_Texture* texture = SDL_CreateTexture(&renderer_, SDL_PIXELFORMAT_RGBA32,
                                             SDL_TEXTUREACCESS_STATIC, width, height);
    if (!texture) return false;
    SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    // The old texture goes only once a new one exists, so a failed creation leaves the current one
    // in use.
    if (fontTexture_) SDL_DestroyTexture(fontTexture_);
    fontTexture_ = texture;
    atlas.SetTexID(static_cast<ImTextureID>(texture));
    return true;
}

void ImGuiSdlBackend::Render(const ImDrawData& data) {
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback || cmd.ElemCount == 0) continue;
            ImVec4 clip = cmd.ClipRect;
            // ClipRect holds two corners while SDL takes a corner and a size: (10, 20, 110, 70)
            // becomes 100 wide and 50 high.
            SDL_Rect rect{static_cast<int>(clip.x - data.DisplayPos.x),
                          static_cast<int>(clip.y - data.DisplayPos.y),
                          static_cast<int>(clip.z - clip.x), static_cast<int>(clip.w - clip.y)};
            if (rect.w <= 0 || rect.h <= 0) continue;
            SDL_RenderSetClipRect(&renderer_, &rect);
            // A command's indices count from its VtxOffset, so the base pointer moves on and the
            // vertex count shrinks by the same amount.
            const ImDrawVert* vertices = list.VtxBuffer.Data + cmd.VtxOffset;
            int vertexCount = list.VtxBuffer.Size - static_cast<int>(cmd.VtxOffset);
            // ImGui packs colours as R, G, B, A bytes: SDL_Color's layout.
            SDL_RenderGeometryRaw(&renderer_, static_cast<SDL_Texture*>(cmd.GetTexID()),
                                  &vertices->pos.x, sizeof(ImDrawVert),
                                  reinterpret_cast<const SDL_Color*>(&vertices->col),
                                  sizeof(ImDrawVert), &vertices->uv.x, sizeof(ImDrawVert),
                                  vertexCount, list.IdxBuffer.Data + cmd.IdxOffset,
                                  static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
        }
    }
    // Otherwise the last command's clip would also cut later drawing.
    SDL_RenderSetClipRect(&renderer_, nullptr);
}

}  // namespace engine
