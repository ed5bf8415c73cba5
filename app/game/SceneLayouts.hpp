#pragma once

namespace engine {
class Runtime;
}

namespace vantrel {

// The three scenes' layouts: each builds its scene's objects, "Main Camera" first.
void layoutSplashScene(engine::Runtime& runtime);
void layoutIntroScene(engine::Runtime& runtime);
void layoutInGameScene(engine::Runtime& runtime);

} // namespace vantrel
