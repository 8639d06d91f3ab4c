#!/usr/bin/python3
"""Renders one template of a project: jinja.py PROJECT_FOLDER TEMPLATE [--autoescape]

TEMPLATE is relative to PROJECT_FOLDER, which is also where extends and include look.
The rendered text goes to standard output; a failure prints its cause and exits with 1.
"""
import sys


def main(argv):
    autoescape = "--autoescape" in argv[1:]
    paths = [arg for arg in argv[1:] if arg != "--autoescape"]
    if len(paths) != 2 or any(arg.startswith("--") for arg in paths):
        sys.stderr.write("Usage: jinja.py PROJECT_FOLDER TEMPLATE [--autoescape]\n")
        return 64
    folder, template = paths
    try:
        import jinja2
    except ImportError:
        sys.stderr.write("Jinja2 is not installed for %s: install the Debian package "
                         "python3-jinja2.\n" % sys.executable)
        return 69
    environment = jinja2.Environment(loader=jinja2.FileSystemLoader(folder),
                                     autoescape=autoescape)
    try:
        text = environment.get_template(template).render()
    except jinja2.TemplateSyntaxError as error:
        sys.stderr.write("%s: %s (line %s)\n" % (error.filename or error.name or template,
                                                 error.message, error.lineno))
        return 1
    except jinja2.TemplateNotFound as error:
        sys.stderr.write("Template not found: %s\n" % error.name)
        return 1
    except Exception as error:  # a template may raise anything while rendering
        sys.stderr.write("%s: %s\n" % (type(error).__name__, error))
        return 1
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
