// Entry points whose modules have not landed yet. Each module that lands
// removes its stub from here.
