#pragma once
// The application: runs the main window until it ends, then closes the browser.

class CMorvaneApp {
  public:
    // Needs the QApplication. Returns the program's exit status.
    int Run(int argc, char** argv);
};

// Sets up what Qt WebEngine needs before the QApplication exists.
void PrepareWebEngine();
