"""What a screen reader finds in the window, read over AT-SPI on a real accessibility bus.

Started by accessibility_on_bus.sh inside a private session bus, a virtual display and a window
manager: runs the window in each language, reads the names and descriptions of its controls, presses
Start Process from the keyboard focus, reads the final box's icon and closes the box, and checks where
the focus is then. Arguments: the window program and its working folder (with ffmpeg.exe, a source
and an output folder).
"""
import os
import subprocess
import sys
import time

import pyatspi

window, work = sys.argv[1], sys.argv[2]

LOG_DESCRIPTION = {
    "en": "The command line of each conversion and why a file failed",
    "de": "Die Befehlszeile jeder Umwandlung und der Grund, wenn eine Datei fehlschlug",
    "fr": "La ligne de commande de chaque conversion et la raison de chaque échec",
}
BUTTON_DESCRIPTION = {
    "en": "Opens a dialog to choose the folder the converted files are written to",
    "de": "Öffnet einen Dialog, in dem Sie den Ordner für die umgewandelten Dateien wählen",
    "fr": "Ouvre une boîte de dialogue pour choisir le dossier où sont écrits les fichiers convertis",
}
TEXTS = {
    "en": {"log": "Log", "button": "Choose the output folder", "add": "Add File(s)", "start": "Start Process",
           "Warning": "Warning", "Information": "Information", "folder": "Output Folder"},
    "de": {"log": "Protokoll", "button": "Ausgabeordner wählen", "add": "Datei(en) hinzufügen", "start": "Starten",
           "Warning": "Warnung", "Information": "Information", "folder": "Ausgabeordner"},
    "fr": {"log": "Journal", "button": "Choisir le dossier de sortie", "add": "Ajouter des fichiers",
           "start": "Démarrer", "Warning": "Avertissement", "Information": "Information",
           "folder": "Dossier de sortie"},
}

problems = []


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def wait_for(what, find, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            found = find()
        except Exception:  # the tree changes while it is read
            found = None
        if found is not None:
            return found
        time.sleep(0.2)
    raise RuntimeError("not found: " + what)


def application(pid):
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid and app.childCount > 0:
                return app
        return None
    return wait_for("the window's application on the bus", find)


def node(app, role, name=None, inside=None):
    def find():
        for n in walk(inside or app):
            if n.getRole() == role and (name is None or n.name == name):
                return n
        return None
    return wait_for("%s %r" % (role, name), find)


def check(label, seen, expected):
    if seen != expected:
        problems.append("%s: %r, expected %r" % (label, seen, expected))


def run(language, fails):
    texts = TEXTS[language]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb",
               VMC_A11Y_FILE=os.path.join(work, "clip.mp4"), VMC_A11Y_FOLDER=os.path.join(work, "out"))
    env.pop("FAKE_ENCODER_EXIT", None)
    env.pop("FAKE_ENCODER_WRITE_OUTPUT", None)
    env["FAKE_ENCODER_EXIT" if fails else "FAKE_ENCODER_WRITE_OUTPUT"] = "1"
    process = subprocess.Popen([window, "--lang", language], cwd=work, env=env)
    try:
        app = application(process.pid)
        tag = "%s, %s: " % (language, "a file fails" if fails else "every file converted")

        log = node(app, pyatspi.ROLE_TEXT, texts["log"])
        check(tag + "log description", log.description, LOG_DESCRIPTION[language])
        button = node(app, pyatspi.ROLE_PUSH_BUTTON, texts["button"])
        check(tag + "'...' description", button.description, BUTTON_DESCRIPTION[language])
        node(app, pyatspi.ROLE_TEXT, texts["folder"])  # the field, named by its label

        node(app, pyatspi.ROLE_PUSH_BUTTON, texts["add"]).queryAction().doAction(0)
        button.queryAction().doAction(0)
        start = node(app, pyatspi.ROLE_PUSH_BUTTON, texts["start"])
        wait_for("Start Process enabled", lambda: start if start.getState().contains(pyatspi.STATE_ENABLED) else None)
        start.queryComponent().grabFocus()
        wait_for("Start Process focused", lambda: start if start.getState().contains(pyatspi.STATE_FOCUSED) else None)
        pyatspi.Registry.generateKeyboardEvent(65, None, pyatspi.KEY_PRESSRELEASE)  # Space

        box = node(app, pyatspi.ROLE_ALERT)
        icons = [n.name for n in walk(box) if n.getRole() == pyatspi.ROLE_IMAGE]
        check(tag + "the box's icon", icons, [texts["Warning" if fails else "Information"]])
        if log.getState().contains(pyatspi.STATE_FOCUSED):
            problems.append(tag + "the log pane has the focus while the box is open")
        ok = node(app, pyatspi.ROLE_PUSH_BUTTON, "OK", inside=box)
        ok.queryAction().doAction(0)
        wait_for("the box closed", lambda: None if any(n.getRole() == pyatspi.ROLE_ALERT for n in walk(app)) else app)
        # The list's current entry always reports itself focused; the controls are what counts.
        try:
            wait_for("Start Process focused again",
                     lambda: start if start.getState().contains(pyatspi.STATE_FOCUSED) else None, timeout=5)
        except RuntimeError:
            now = [(n.getRoleName(), n.name) for n in walk(app)
                   if n.getState().contains(pyatspi.STATE_FOCUSED) and n.getRole() != pyatspi.ROLE_LIST_ITEM]
            problems.append(tag + "after the box the focus is on %r, not on Start Process" % now)
        if log.getState().contains(pyatspi.STATE_FOCUSED):
            problems.append(tag + "the log pane has the focus after the box closed")
    except RuntimeError as error:
        problems.append("%s: %s" % (language, error))
    finally:
        process.terminate()
        process.wait(10)


run("en", True)
run("de", False)
run("fr", True)
run("fr", False)
for p in problems:
    print(p)
print("%d problem(s)" % len(problems))
sys.exit(1 if problems else 0)
