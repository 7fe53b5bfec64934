// SDL is loaded when a window is first asked for, so that headless and terminal
// runs neither need the library nor pay for loading it and its many dependencies.
#pragma once

#include <SDL2/SDL.h>

namespace pcbox {

// clang-format off
#define PCBOX_SDL_FUNCTIONS(X)                                                                          \
    X(CloseAudioDevice) X(CreateRenderer) X(CreateTexture) X(CreateWindow) X(DestroyRenderer)           \
    X(DestroyTexture) X(DestroyWindow) X(GetCurrentVideoDriver) X(GetDesktopDisplayMode) X(GetError)    \
    X(GetRendererOutputSize) X(GetTicks64) X(GetWindowTitle) X(InitSubSystem) X(OpenAudioDevice)        \
    X(PauseAudioDevice) X(PollEvent) X(QuitSubSystem) X(RenderClear) X(RenderCopy) X(RenderPresent)     \
    X(RenderReadPixels) X(RenderTargetSupported) X(SetHint) X(SetRenderDrawColor) X(SetRenderTarget)    \
    X(SetTextureBlendMode) X(SetWindowTitle) X(UpdateTexture) X(WaitEventTimeout) X(GetWindowFlags)     \
    X(SetWindowFullscreen) X(HasClipboardText) X(GetClipboardText) X(free) X(StartTextInput)            \
    X(IsTextInputActive) X(Quit) X(GetRendererInfo) X(GL_GetProcAddress)
// clang-format on

// Those an older SDL may lack: nullptr then.
#define PCBOX_SDL_OPTIONAL_FUNCTIONS(X) X(HasPrimarySelectionText) X(GetPrimarySelectionText)

// The SDL functions the window uses, by name without the SDL_ prefix.
struct SdlLibrary {
#define PCBOX_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
    PCBOX_SDL_FUNCTIONS(PCBOX_SDL_POINTER)
    PCBOX_SDL_OPTIONAL_FUNCTIONS(PCBOX_SDL_POINTER)
#undef PCBOX_SDL_POINTER
};

// The library, loaded at the first call; nullptr when libSDL2 cannot be loaded.
const SdlLibrary* sdlLibrary();

}  // namespace pcbox
