#!/usr/bin/python3
"""Renders one template of a project: jinja.py [--autoescape] [--] PROJECT_FOLDER TEMPLATE

TEMPLATE is relative to PROJECT_FOLDER, which is also where extends and include look.
Everything after "--" is a path, whatever it looks like.
The rendered text goes to standard output; a failure prints its cause and exits with 1.
"""
import sys

USAGE = "Usage: jinja.py [--autoescape] [--] PROJECT_FOLDER TEMPLATE\n"


def parse(args):
    """(autoescape, paths), or None for a command line that is not understood."""
    if "--" in args:
        split = args.index("--")
        options, paths = args[:split], args[split + 1:]
        if any(option != "--autoescape" for option in options):
            return None
        return bool(options), paths
    # Without "--" every argument that looks like an option is one.
    options = [arg for arg in args if arg.startswith("--")]
    if any(option != "--autoescape" for option in options):
        return None
    return bool(options), [arg for arg in args if not arg.startswith("--")]


def main(argv):
    parsed = parse(argv[1:])
    if parsed is None or len(parsed[1]) != 2:
        sys.stderr.write(USAGE)
        return 64
    autoescape, (folder, template) = parsed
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
