# Greets the visitor in the page header.
greet = (name) -> 'Hello, ' + name + '!'

window.addEventListener 'load', ->
  header = document.getElementById 'greeting'
  if header
    header.textContent = greet 'visitor'
  return
