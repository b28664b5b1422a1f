/* Stands in for one of the game's modules: its file name is what the reader looks for, and
   its data is where the game keeps the globals the offsets point at. */
__attribute__((visibility("default"))) unsigned char fake_module_globals[4096];
