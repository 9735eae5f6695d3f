# cmake -DIN=FILE.js -DOUT=MODULE.js -P wrap_synthesizer.cmake
# The synthesizer's script (emscripten's, for a page's global Module) as an
# ES module: its default export runs it with the Module it is given.
file(READ ${IN} code)
file(WRITE ${OUT} "// FluidSynth for the web (js-synthesizer's libfluidsynth), as a module.\n"
  "export default function startFluidSynth(Module) {\n${code}\nreturn Module;\n}\n")
