// Nothing runs here: a layer's objects are linked into this program with only the layers
// below it, so a call from a layer into one above it fails the build.
int main() {
    return 0;
}
